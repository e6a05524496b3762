// Trace channels: the switches and the line format.
#include "kernel/debug_log.h"

#include <platform/config.h>
#include <platform/kernel.h>
#include <platform/trace.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

namespace platform::trace {

// One bit per channel, in the order of kNames. The kUnread bit marks that the settings have not
// been parsed yet.
std::atomic<uint32_t> switches{kUnread};

namespace {

constexpr const char* kNames[] = {"kernel", "registry", "user",    "winmm",  "wdmaud",
                                  "acm",    "com",      "devices", "driver", "server"};
static_assert(std::size(kNames) == size_t(Channel::count));

constexpr const char* kVariable = "PLATFORM_TRACE";

// Turns a comma-separated list into channel bits: "kernel, com" gives bits 0 and 6, so 65. Spaces
// around a name are dropped, case matters, and unknown or empty names add nothing.
uint32_t Parse(std::string_view list) {
    uint32_t on = 0;
    while (!list.empty()) {
        size_t comma = list.find(',');
        std::string_view name = list.substr(0, comma);
        // Without a comma the rest becomes empty, which ends the loop after this name.
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        while (!name.empty() && name.front() == ' ')
            name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ')
            name.remove_suffix(1);
        // Sets the bit of every channel, 0x3FF for ten, whatever else the list holds.
        if (name == "all")
            return (1u << uint32_t(Channel::count)) - 1;
        for (uint32_t i = 0; i < uint32_t(Channel::count); ++i) {
            if (name == kNames[i])
                on |= 1u << i;
        }
    }
    return on;
}

} // namespace

uint32_t ReadSwitches() noexcept {
    uint32_t on = switches.load(std::memory_order_relaxed);
    if (!(on & kUnread))
        return on;
    const char* variable = getenv(kVariable);
    try {
        // A variable that is set but empty still wins over the configuration and turns every
        // channel off.
        on = variable ? Parse(variable) : Parse(config::Text("trace", ""));
    } catch (...) {
        return 0; // the configuration could not be read (no memory): try again next time
    }
    // Threads that get here together may each parse; relaxed order is enough because the word
    // publishes no other data.
    switches.store(on, std::memory_order_relaxed);
    return on;
}

const char* NameOf(Channel channel) {
    return uint32_t(channel) < uint32_t(Channel::count) ? kNames[uint32_t(channel)] : "?";
}

void Write(Channel channel, const char* format, ...) noexcept {
    // Everything on the stack: this may run on a sound card's thread.
    char line[512];
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Time of day in UTC: 3661 seconds past midnight prints as 01:01:01.
    long secondOfDay = long(now.tv_sec % 86400);
    int used = snprintf(line, sizeof line, "%02ld:%02ld:%02ld.%06ld %lu %s: ", secondOfDay / 3600,
                        secondOfDay / 60 % 60, secondOfDay % 60, now.tv_nsec / 1000,
                        static_cast<unsigned long>(GetCurrentThreadId()), NameOf(channel));
    va_list arguments;
    va_start(arguments, format);
    int text = vsnprintf(line + used, sizeof line - size_t(used) - 1, format, arguments);
    va_end(arguments);
    // vsnprintf returns the length the full text would have had, so it is clamped to what was
    // stored. With a 30-byte prefix at most 480 bytes of text fit, and the newline goes to index
    // 510. If formatting fails, only the prefix is logged.
    size_t length = size_t(used) +
                    (text < 0 ? 0 : std::min<size_t>(size_t(text), sizeof line - size_t(used) - 2));
    line[length++] = '\n';
    kernel::AppendDebugText(line, length);
}

} // namespace platform::trace
