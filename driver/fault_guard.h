// The fault guard around the wave message handlers: a processor fault (bad
// memory access, stack overflow, bad instruction, arithmetic fault) raised
// inside the guarded work is reported and caught, and the work ends there
// instead of the process. The report runs in the signal handler, on a stack
// of its own, so a fault that used up the thread's stack is reported too.
#pragma once

#include "crash_facilities.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

namespace morlenk {

// What was caught, as the report and the dump take it.
struct FaultInfo {
    EXCEPTION_RECORD record{};
    CONTEXT context{};
};

// The innermost guard of the calling thread (null outside any guard), under a
// thread-specific key rather than in a thread_local: the handler reads it on
// whichever thread faults, and this library's thread_locals may not exist yet
// on a thread that never ran a guard (making them would allocate).
extern pthread_key_t g_faultGuardKey;
inline sigjmp_buf* CurrentFaultGuard() {
    return static_cast<sigjmp_buf*>(pthread_getspecific(g_faultGuardKey));
}
inline void SetFaultGuard(sigjmp_buf* guard) {
    pthread_setspecific(g_faultGuardKey, guard);
}
// Whether this thread has its stack for fault reports.
extern thread_local bool t_faultStackReady;

// Installs the handlers at library load, with the facilities the reports use;
// faults outside a guard go on to the handlers that were there before, which
// come back at library unload.
void InstallFaultHandlers(const CrashFacilities* facilities);
void RemoveFaultHandlers();

// Gives the calling thread a stack for fault reports (once per thread; it goes
// with the thread).
void PrepareFaultStack();

// Runs work; false when a fault cut it short.
template <class Work> bool RunGuarded(Work&& work) {
    if (!t_faultStackReady)
        PrepareFaultStack();
    sigjmp_buf here;
    sigjmp_buf* outer = CurrentFaultGuard();
    // The handlers run with the signal mask as it was (SA_NODEFER, nothing
    // added), so the mask needs no saving: no system call per message.
    if (sigsetjmp(here, 0) != 0) {
        SetFaultGuard(outer);
        return false;
    }
    SetFaultGuard(&here);
    work();
    SetFaultGuard(outer);
    return true;
}

} // namespace morlenk
