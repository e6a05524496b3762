#include "wdmaud/simulated_clock.h"

namespace wdmaud {

SimulatedClock::SimulatedClock(DWORD bytesPerSecond, DWORD speed)
    : bytesPerSecond_(double(bytesPerSecond) * speed) {}

bool SimulatedClock::Await(DWORD size) {
    std::unique_lock lock(mutex_);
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
        while (!interrupted_ && Clock::now() < due)
            wake_.wait_until(lock, due);
    }
    if (interrupted_) {
        interrupted_ = false;
        return false;
    }
    scheduled_ += size;
    return true;
}

void SimulatedClock::Stop() {
    std::lock_guard lock(mutex_);
    running_ = false;
}

void SimulatedClock::Interrupt() {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    wake_.notify_all();
}

} // namespace wdmaud
