/*
 * Paces a simulated card by sleeping until a running byte total is due on the steady clock. Await
 * turns that total into an absolute due time and sleeps on a futex word; Interrupt raises the word
 * and wakes the sleeper, and Stop makes the next Await count from zero again.
 */
#include "wdmaud/simulated_clock.h"

#include "kernel/futex.h"

namespace wdmaud {
namespace {

using platform::kernel::Deadline;

// The steady clock is CLOCK_MONOTONIC, the futex deadline's clock.
Deadline At(std::chrono::steady_clock::time_point due) {
    auto since = due.time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    Deadline deadline;
    deadline.endless = false;
    deadline.at.tv_sec = time_t(seconds.count());
    deadline.at.tv_nsec =
        long(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    return deadline;
}

} // namespace

SimulatedClock::SimulatedClock(DWORD bytesPerSecond, DWORD speed)
    : bytesPerSecond_(double(bytesPerSecond) * speed) {}

bool SimulatedClock::Await(DWORD size) {
    if (!running_) {
        start_ = Clock::now();
        scheduled_ = 0;
        running_ = true;
    }
    if (bytesPerSecond_ > 0) {
        // Rounded up, so a period is never over before its time.
        Clock::time_point due =
            start_ + std::chrono::ceil<Clock::duration>(std::chrono::duration<double>(
                         double(scheduled_ + size) / bytesPerSecond_));
        Deadline deadline = At(due);
        while (interrupted_.load() == 0 && Clock::now() < due)
            platform::kernel::FutexWait(&interrupted_, 0, deadline, false);
    }
    // The exchange consumes the interrupt, so it ends one Await, even when the rate is 0.
    if (interrupted_.exchange(0) != 0)
        return false;
    // At 176400 bytes per second, two waits for 1764 bytes end 10 ms and 20 ms after start_.
    scheduled_ += size;
    return true;
}

void SimulatedClock::Stop() {
    running_ = false;
}

void SimulatedClock::Interrupt() {
    interrupted_.store(1);
    platform::kernel::FutexWake(&interrupted_, 1, false);
}

} // namespace wdmaud
