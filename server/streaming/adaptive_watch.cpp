#include "streaming/adaptive_watch.h"

#include <algorithm>

namespace tolvane::streaming {

DWORD AdaptiveWatch::Await(HANDLE event, DWORD milliseconds) {
    DWORD result = WAIT_TIMEOUT;
    if (watch_ > Clock::duration::zero()) {
        Clock::time_point until = Clock::now() + watch_;
        do
            result = WaitForSingleObject(event, 0);
        while (result == WAIT_TIMEOUT && Clock::now() < until);
    }
    if (result == WAIT_TIMEOUT)
        result = WaitForSingleObject(event, milliseconds);
    if (result != WAIT_OBJECT_0)
        return result;
    Clock::time_point now = Clock::now();
    Clock::duration gap = now - last_;
    last_ = now;
    if (!enabled_ || gap >= kShortGap) {
        recent_ = Clock::duration::zero();
    } else {
        // The longest recent gap, forgotten by an eighth at each wake-up:
        // one short gap among longer ones must not cut the next watch short.
        recent_ = std::max(gap, recent_ - recent_ / 8);
    }
    watch_ = std::min<Clock::duration>(2 * recent_, kLongestWatch);
    return result;
}

} // namespace tolvane::streaming
