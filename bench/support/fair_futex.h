// The fair reference for the platform's events: an auto-reset event as two
// words in memory (shared between processes when the memory is), with the
// same algorithm as the platform's wait state. The signal is stored, and the
// wake-up system call is made only when the waiter count says somebody may
// sleep, so a comparison with it is the cost of the handles, names and calls
// around the same system calls.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace bench {

struct FairFutexEvent {
    std::atomic<uint32_t> signalled{0};
    std::atomic<uint32_t> waiters{0};

    bool TryConsume() {
        uint32_t expected = 1;
        return signalled.compare_exchange_strong(expected, 0);
    }
    void Set() {
        signalled.store(1);
        if (waiters.load() != 0)
            syscall(SYS_futex, &signalled, FUTEX_WAKE, 1, nullptr, nullptr, 0);
    }
    void Wait() {
        while (!TryConsume()) {
            waiters.fetch_add(1);
            if (!TryConsume())
                syscall(SYS_futex, &signalled, FUTEX_WAIT, 0, nullptr, nullptr, 0);
            waiters.fetch_sub(1);
            if (TryConsume())
                return;
        }
    }
};

// A thread asleep on a fair futex event, running `woken` at each wake-up: the
// reference side of comparisons that wake a sleeping host.
class FutexSleeper {
public:
    explicit FutexSleeper(std::function<void()> woken) : woken_(std::move(woken)) {
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                event_.Wait();
                woken_();
            }
        });
    }
    ~FutexSleeper() {
        stop_ = true;
        event_.Set();
        thread_.join();
    }
    FutexSleeper(const FutexSleeper&) = delete;
    FutexSleeper& operator=(const FutexSleeper&) = delete;

    void Wake() { event_.Set(); }

private:
    FairFutexEvent event_;
    std::atomic<bool> stop_{false};
    std::function<void()> woken_;
    std::thread thread_;
};

} // namespace bench
