// How a host worker waits for its channel's next signal. After a wake-up
// that came soon after the one before (the gap between them under
// kShortGap), the next signal is likely to come as soon again, so the worker
// watches the event without sleeping for twice the longest recent short gap
// (at most kLongestWatch; each wake-up forgets an eighth of it, and a long gap
// all of it) before it sleeps: a driver that signals while the worker watches then makes
// no wake-up system call, and the player's CPU no longer pays for waking the
// host's idle CPU once per buffer. At real-time buffer spacing the gaps are
// long and the worker never watches, so it burns no CPU. What the worker sees
// is the same either way: each signal, in order, consumed once.
#pragma once

#include <platform/win32.h>

#include <chrono>

namespace tolvane::streaming {

class AdaptiveWatch {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::microseconds kShortGap{1000};
    static constexpr std::chrono::microseconds kLongestWatch{200};

    // WaitForSingleObject(event, milliseconds), watching first when the last
    // gap was short.
    DWORD Await(HANDLE event, DWORD milliseconds);

    // Off: every wait sleeps at once.
    void SetEnabled(bool on) { enabled_ = on; }

    // How long the next Await watches before it sleeps.
    Clock::duration NextWatch() const { return watch_; }

private:
    bool enabled_ = true;
    Clock::time_point last_{}; // of the last wake-up; none yet: the epoch
    Clock::duration recent_{}; // the longest recent short gap
    Clock::duration watch_{};  // how long to watch before the next sleep
};

} // namespace tolvane::streaming
