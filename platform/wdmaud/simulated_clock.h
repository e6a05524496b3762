// The clock of a simulated card: an absolute schedule of bytes against the
// steady clock, so that periods never drift, running `speed` times faster than
// real time (0: as fast as possible).
#pragma once

#include <platform/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace wdmaud {

class SimulatedClock {
public:
    SimulatedClock(DWORD bytesPerSecond, DWORD speed);

    // Waits until the next `size` bytes of the schedule are due. False when
    // Interrupt cut the wait short; those bytes are then not scheduled.
    bool Await(DWORD size);
    // The next Await starts a new schedule from its own time.
    void Stop();
    // Makes the Await that waits now, or the next one, return false.
    void Interrupt();

private:
    using Clock = std::chrono::steady_clock;

    const double bytesPerSecond_; // already times the speed; 0: no waiting
    // Guards every field below; Await sleeps on wake_ with it released.
    std::mutex mutex_;
    std::condition_variable wake_;
    bool running_ = false;
    bool interrupted_ = false;
    Clock::time_point start_;
    uint64_t scheduled_ = 0; // bytes due since start_
};

} // namespace wdmaud
