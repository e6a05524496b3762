#include "host_watch.h"

#include <platform/root.h>

#include <cstdio>

namespace morlenk {
namespace {

// How often the watch looks at the ring: well inside the ring's half second
// even on a card running many times faster than real time.
constexpr DWORD kTickMs = 2;
// Ticks a host may leave the bytes the device took unrefilled before its
// process is asked after.
constexpr int kAnswerTicks = 2;
// Ticks between two questions about a host that is alive but slow.
constexpr int kSlowHostTicks = 50;

struct Watch {
    InChannel* channel = nullptr;
    EventLink* link = nullptr;
    HANDLE stop = nullptr;
    HANDLE thread = nullptr;
};

Watch g_watch;

// A live host holds its marker; one that keeps only to the channel's rules
// and holds no marker still holds the event beside this process's handle.
bool HostProcessGone() {
    if (!platform::NamedObjectHolders(kInHostName).empty())
        return false;
    return platform::NamedObjectHolders(kInEventName).size() <= 1;
}

DWORD WINAPI Run(LPVOID) {
    InChannel& channel = *g_watch.channel;
    StreamChannel& header = channel.header;
    EventLink& link = *g_watch.link;
    uint32_t lastWrite = Load(header.writePos);
    int unanswered = 0; // ticks that the device's take has waited for a refill
    int quietUntil = 0; // ticks before a slow host is asked after again
    while (WaitForSingleObject(g_watch.stop, kTickMs) == WAIT_TIMEOUT) {
        int32_t generation = Load(header.generation);
        uint32_t write = Load(header.writePos);
        bool taken = uint32_t(Load(header.readPos)) != write; // the host keeps it full
        if (quietUntil > 0)
            --quietUntil;
        if (write != lastWrite || !taken) {
            lastWrite = write;
            unanswered = 0;
            quietUntil = 0;
            continue;
        }
        if (generation == 0 || generation == link.abandonedGeneration.load() ||
            ++unanswered < kAnswerTicks || quietUntil > 0)
            continue;
        if (!HostProcessGone()) {
            quietUntil = kSlowHostTicks;
            continue;
        }
        // Tagged with the generation it was seen under: a host that connects
        // meanwhile writes a new one and is never taken for the dead one.
        link.abandonedGeneration.store(generation, std::memory_order_relaxed);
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
