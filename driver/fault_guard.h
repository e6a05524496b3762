// The fault guard around the wave message handlers: a processor fault (bad
// memory access, bad instruction, arithmetic fault) raised inside the guarded
// work is caught, and the work ends there instead of the process.
#pragma once

#include <setjmp.h>
#include <signal.h>

namespace morlenk {

// What was caught, for the fault report.
struct FaultInfo {
    int signal = 0;
    siginfo_t details{};
    ucontext_t context{};
};

// The innermost guard of the calling thread (null outside any guard).
extern thread_local sigjmp_buf* t_faultGuard;
extern thread_local FaultInfo t_lastFault;

// Installs the handlers at library load; faults outside a guard go on to the
// handlers that were there before, which come back at library unload.
void InstallFaultHandlers();
void RemoveFaultHandlers();

// Runs work; false when a fault cut it short (t_lastFault tells which).
template <class Work> bool RunGuarded(Work&& work) {
    sigjmp_buf here;
    sigjmp_buf* outer = t_faultGuard;
    // The handlers run with the signal mask as it was (SA_NODEFER, nothing
    // added), so the mask needs no saving: no system call per message.
    if (sigsetjmp(here, 0) != 0) {
        t_faultGuard = outer;
        return false;
    }
    t_faultGuard = &here;
    work();
    t_faultGuard = outer;
    return true;
}

} // namespace morlenk
