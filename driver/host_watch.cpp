#include "host_watch.h"

#include <platform/root.h>

namespace morlenk {
namespace {

// How often the watch looks at the ring: well inside the ring's half second
// even on a card running many times faster than real time.
constexpr DWORD kTickMs = 2;
// How long a host may leave the ring unrefilled after the device took from
// it before its process is asked after. Counted in time, not in ticks: a
// watch that was kept from running decides at once when it runs again.
constexpr DWORD kAnswerMs = 4;
// Ticks between two questions about a host that is alive but slow.
constexpr int kSlowHostTicks = 50;
// Ticks between two confirmations that a host taken for dead is dead.
constexpr int kConfirmTicks = 500;

struct Watch {
    InChannel* channel = nullptr;
    EventLink* link = nullptr;
    HANDLE stop = nullptr;
    HANDLE thread = nullptr;
};

Watch g_watch;

// A live host holds its marker; one that keeps only to the channel's rules
// and holds no marker still holds the event beside this process's handle.
// The lock table answers at once but may hide a holder; the processes' open
// files miss none but take milliseconds. So the quick answer decides, before
// the ring comes round again, and the thorough one confirms it, setting right
// a host that was only hidden.
bool HostGone(bool thorough) {
    auto holders = thorough ? platform::NamedObjectHolders : platform::NamedObjectLockHolders;
    return holders(kInHostName).empty() && holders(kInEventName).size() <= 1;
}

DWORD WINAPI Run(LPVOID) {
    StreamChannel& header = g_watch.channel->header;
    std::atomic<int32_t>& abandoned = g_watch.link->abandonedGeneration;
    uint32_t lastWrite = Load(header.writePos);
    DWORD refilled = GetTickCount(); // when the ring was last seen full or refilled
    int quiet = 0;                   // ticks before the host is asked after again
    while (WaitForSingleObject(g_watch.stop, kTickMs) == WAIT_TIMEOUT) {
        int32_t generation = Load(header.generation);
        uint32_t write = Load(header.writePos);
        bool taken = uint32_t(Load(header.readPos)) != write; // the host keeps it full
        if (quiet > 0)
            --quiet;
        if (generation != 0 && generation == abandoned.load()) {
            if (quiet == 0) {
                quiet = kConfirmTicks;
                if (!HostGone(true)) {
                    abandoned.store(0, std::memory_order_relaxed);
                    OutputDebugStringA("\n the record channel's host is back");
                }
            }
            continue;
        }
        if (write != lastWrite || !taken) {
            lastWrite = write;
            refilled = GetTickCount();
            quiet = 0;
            continue;
        }
        if (generation == 0 || GetTickCount() - refilled < kAnswerMs || quiet > 0)
            continue;
        if (!HostGone(false)) {
            quiet = kSlowHostTicks;
            continue;
        }
        // Tagged with the generation it was seen under: a host that connects
        // meanwhile writes a new one and is never taken for the dead one.
        abandoned.store(generation, std::memory_order_relaxed);
        quiet = 0; // confirmed at the next tick
        OutputDebugStringA("\n the record channel's host is gone without disconnecting; the "
                           "recording is the card's own input until a host connects");
    }
    return 0;
}

} // namespace

void StartHostWatch(InChannel& channel, EventLink& link) {
    if (g_watch.thread)
        return;
    g_watch.channel = &channel;
    g_watch.link = &link;
    g_watch.stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!g_watch.stop)
        return;
    g_watch.thread = CreateThread(nullptr, 0, Run, nullptr, 0, nullptr);
    if (!g_watch.thread) {
        CloseHandle(g_watch.stop);
        g_watch.stop = nullptr;
    }
}

void StopHostWatch() {
    if (!g_watch.thread)
        return;
    SetEvent(g_watch.stop);
    WaitForSingleObject(g_watch.thread, INFINITE);
    CloseHandle(g_watch.thread);
    CloseHandle(g_watch.stop);
    g_watch = Watch{};
}

} // namespace morlenk
