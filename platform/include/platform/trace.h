// Trace channels: each service of the platform, and the driver, says what it is
// doing under a channel name, and a person switches channels on for a process
// with `trace = winmm,driver` (or `trace = all`) in platform.conf or with
// PLATFORM_TRACE=winmm,driver for a single run. Lines go to the root's
// debug.log (and to standard error with debug.stderr = 1) as
// "<UTC time> <thread> <channel>: <text>".
//
// A switched-off channel costs one load and a branch. The switches are read
// once per process, when it first traces. Writing never locks or allocates,
// so traces are allowed on a sound card's callback thread.
//
// Unfinished paths use PLATFORM_FIXME: it says once per place that the call is
// not done, whatever the switches, so a stub is never silent.
#pragma once

#include <platform/root.h>

#include <atomic>
#include <cstdint>

namespace platform::trace {

enum class Channel : uint32_t {
    kernel,
    registry,
    user,
    winmm,
    wdmaud,
    acm,
    com,
    devices,
    driver,
    server,
    count
};

// Bit n is channel n; kUnread until the switches have been read.
inline constexpr uint32_t kUnread = 1u << 31;
PLATFORM_CXX_API extern std::atomic<uint32_t> switches;

// Reads the switches (environment, then configuration) and returns them; all
// off, to be read again later, when the configuration cannot be read.
PLATFORM_CXX_API uint32_t ReadSwitches() noexcept;

inline bool Enabled(Channel channel) {
    uint32_t on = switches.load(std::memory_order_relaxed);
    if (on & kUnread) [[unlikely]]
        on = ReadSwitches();
    return on & (1u << uint32_t(channel));
}

// One line on a channel, printf-style; cut at 480 bytes.
PLATFORM_CXX_API void Write(Channel channel, const char* format, ...) noexcept
    __attribute__((format(printf, 2, 3)));

// The channel's name as the switches spell it.
PLATFORM_CXX_API const char* NameOf(Channel channel);

} // namespace platform::trace

#define PLATFORM_TRACE(channel, ...)                                                               \
    do {                                                                                           \
        if (::platform::trace::Enabled(::platform::trace::Channel::channel))                       \
            ::platform::trace::Write(::platform::trace::Channel::channel, __VA_ARGS__);            \
    } while (0)

#define PLATFORM_FIXME(channel, ...)                                                               \
    do {                                                                                           \
        static std::atomic<bool> said_{false};                                                     \
        if (!said_.exchange(true, std::memory_order_relaxed))                                      \
            ::platform::trace::Write(::platform::trace::Channel::channel, "fixme: " __VA_ARGS__);  \
    } while (0)

namespace platform::trace {

// "WODM_WRITE", "WIM_DATA", ...: the name of a wave driver message or wave
// notification, or "" for a value that is none.
PLATFORM_CXX_API const char* WaveMessageName(uint32_t message);

} // namespace platform::trace
