// Thin wrappers over the futex system call, for the platform's waitable objects.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>

namespace platform::kernel {

// An absolute CLOCK_MONOTONIC deadline, or none for an endless wait.
struct Deadline {
    bool endless = true;
    timespec at{};

    static Deadline After(uint32_t milliseconds) {
        Deadline deadline;
        if (milliseconds == 0xFFFFFFFFu)
            return deadline;
        deadline.endless = false;
        clock_gettime(CLOCK_MONOTONIC, &deadline.at);
        deadline.at.tv_sec += milliseconds / 1000;
        deadline.at.tv_nsec += long(milliseconds % 1000) * 1000000L;
        if (deadline.at.tv_nsec >= 1000000000L) {
            deadline.at.tv_sec += 1;
            deadline.at.tv_nsec -= 1000000000L;
        }
        return deadline;
    }
};

// Sleeps while *word == expected, until woken or the deadline passes.
// Returns 0 when woken (or the word had already changed), ETIMEDOUT, or EINTR.
inline int FutexWait(std::atomic<uint32_t>* word, uint32_t expected, const Deadline& deadline,
                     bool shared) {
    int op = FUTEX_WAIT_BITSET | (shared ? 0 : FUTEX_PRIVATE_FLAG);
    long result =
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, expected,
                deadline.endless ? nullptr : &deadline.at, nullptr, FUTEX_BITSET_MATCH_ANY);
    if (result == 0)
        return 0;
    return errno == EAGAIN ? 0 : errno;
}

inline void FutexWake(std::atomic<uint32_t>* word, int count, bool shared) {
    int op = FUTEX_WAKE | (shared ? 0 : FUTEX_PRIVATE_FLAG);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, count, nullptr, nullptr, 0);
}

static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

} // namespace platform::kernel
