// The clock of a simulated card: an absolute schedule of bytes against the
// steady clock, so that periods never drift, running `speed` times faster than
// real time (0: as fast as possible).
#pragma once

#include <platform/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace wdmaud {

// Concurrency: Await and Stop are the card thread's alone, and so are the
// schedule's fields; Interrupt may come from any thread and only raises the
// interrupted_ word, which Await sleeps on. No lock: a lock that a sleeper
// takes back after its wait would cost the card thread a wake-up system call
// at every period's unlock.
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
    std::atomic<uint32_t> interrupted_{0};
    bool running_ = false;
    Clock::time_point start_;
    uint64_t scheduled_ = 0; // bytes due since start_
};

} // namespace wdmaud
