#include "host_watch.h"

#include <morlenk/host_watcher.h>
#include <platform/root.h>

namespace morlenk {
namespace {

struct Watch {
    InChannel* channel = nullptr;
    EventLink* link = nullptr;
    HANDLE stop = nullptr;
    HANDLE thread = nullptr;
};

Watch g_watch;

// A live host holds its marker; one that keeps only to the channel's rules
// and holds no marker still holds the event beside this process's handle.
class PlatformQuestions final : public HostQuestions {
public:
    bool MarkerHeld() override { return platform::NamedObjectHeld(kInHostName); }
    bool GoneByTheLists(bool thorough) override {
        auto holders = thorough ? platform::NamedObjectHolders : platform::NamedObjectLockHolders;
        return holders(kInHostName).empty() && holders(kInEventName).size() <= 1;
    }
    void Decided(bool gone) override {
        OutputDebugStringA(gone ? "\n the record channel's host is gone without disconnecting; "
                                  "the recording is the card's own input until a host connects"
                                : "\n the record channel's host is back");
    }
};

DWORD WINAPI Run(LPVOID) {
    PlatformQuestions questions;
    HostWatcher watcher(*g_watch.channel, g_watch.link->abandonedGeneration, questions);
    // Counted in time, not in ticks: a watch that was kept from running
    // decides at once when it runs again.
    DWORD wait = HostWatcher::kLookMs;
    while (WaitForSingleObject(g_watch.stop, wait) == WAIT_TIMEOUT)
        wait = watcher.Look(GetTickCount());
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
