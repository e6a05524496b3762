// The state word of an event, usable in private or shared memory.
//
// signalled is 1 while the event is set. waiters counts the threads (of any
// process) that are about to sleep or sleep on the word. A setter stores the
// signal before it reads waiters, and a waiter counts itself before it sleeps
// with the futex's own check of the word, so no wake-up is lost, and a set
// with nobody waiting makes no system call. An auto-reset wait consumes the
// signal with one compare-and-swap, so one signal satisfies exactly one wait;
// signals that arrive while the word is set merge.
#pragma once

#include "kernel/futex.h"

#include <platform/kernel.h>

namespace platform::kernel {

struct WaitState {
    std::atomic<uint32_t> signalled;
    std::atomic<uint32_t> waiters;
    uint32_t manualReset;
    uint32_t reserved;
};

inline bool TryConsume(WaitState& state) {
    if (state.manualReset)
        return state.signalled.load() != 0;
    uint32_t expected = 1;
    return state.signalled.compare_exchange_strong(expected, 0);
}

inline void Signal(WaitState& state, bool shared) {
    state.signalled.store(1);
    if (state.waiters.load() != 0)
        FutexWake(&state.signalled, state.manualReset ? INT_MAX : 1, shared);
}

inline void Unsignal(WaitState& state) {
    state.signalled.store(0);
}

inline DWORD WaitFor(WaitState& state, DWORD milliseconds, bool shared) {
    if (TryConsume(state))
        return WAIT_OBJECT_0;
    if (milliseconds == 0)
        return WAIT_TIMEOUT;
    Deadline deadline = Deadline::After(milliseconds);
    for (;;) {
        state.waiters.fetch_add(1);
        int result = TryConsume(state) ? -1 : FutexWait(&state.signalled, 0, deadline, shared);
        state.waiters.fetch_sub(1);
        if (result == -1 || TryConsume(state))
            return WAIT_OBJECT_0;
        if (result == ETIMEDOUT)
            return WAIT_TIMEOUT;
    }
}

} // namespace platform::kernel
