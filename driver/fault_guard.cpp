#include "fault_guard.h"

#include <cstring>

namespace morlenk {

thread_local sigjmp_buf* t_faultGuard = nullptr;
thread_local FaultInfo t_lastFault;

namespace {

constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr size_t kFaultCount = sizeof kFaults / sizeof kFaults[0];
struct sigaction g_previous[kFaultCount];
bool g_installed = false;

void OnFault(int signal, siginfo_t* info, void* context) {
    if (sigjmp_buf* guard = t_faultGuard) {
        t_lastFault.signal = signal;
        t_lastFault.details = *info;
        memcpy(&t_lastFault.context, context, sizeof(ucontext_t));
        siglongjmp(*guard, 1);
    }
    // Not ours: hand the fault to whoever handled it before.
    for (size_t i = 0; i < kFaultCount; ++i) {
        if (kFaults[i] != signal)
            continue;
        const struct sigaction& previous = g_previous[i];
        if (previous.sa_flags & SA_SIGINFO) {
            previous.sa_sigaction(signal, info, context);
            return;
        }
        if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(signal);
            return;
        }
    }
    // The default action: returning re-runs the faulting instruction with it.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
}

} // namespace

void InstallFaultHandlers() {
    if (g_installed)
        return;
    for (size_t i = 0; i < kFaultCount; ++i) {
        struct sigaction action {};
        action.sa_sigaction = OnFault;
        action.sa_flags = SA_SIGINFO | SA_NODEFER; // leaving by siglongjmp leaves no signal blocked
        sigemptyset(&action.sa_mask);
        sigaction(kFaults[i], &action, &g_previous[i]);
    }
    g_installed = true;
}

void RemoveFaultHandlers() {
    if (!g_installed)
        return;
    for (size_t i = 0; i < kFaultCount; ++i) {
        struct sigaction current {};
        sigaction(kFaults[i], nullptr, &current);
        if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnFault)
            sigaction(kFaults[i], &g_previous[i], nullptr);
    }
    g_installed = false;
}

} // namespace morlenk
