#include "fault_guard.h"

#include "exception_report.h"
#include "fault_description.h"

#include <errno.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace morlenk {

thread_local bool t_faultStackReady = false;

namespace {

// The key of the guards, made when the library loads and gone when it unloads.
struct GuardKey {
    pthread_key_t key{};
    GuardKey() { pthread_key_create(&key, nullptr); }
    ~GuardKey() { pthread_key_delete(key); }
};
const GuardKey g_guardKey;

} // namespace

pthread_key_t g_faultGuardKey = g_guardKey.key;

namespace {

constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr size_t kFaultCount = sizeof kFaults / sizeof kFaults[0];
// Room for the report's text and records and the dump writer's buffers, also
// in the sanitizer build, whose frames are larger.
constexpr size_t kFaultStackSize = 256 * 1024;

struct sigaction g_previous[kFaultCount];
bool g_installed = false;
const CrashFacilities* g_facilities = nullptr;
thread_local bool t_reporting = false;

// The thread's stack for fault reports, with an inaccessible page below it;
// at the thread's end the stack that was there before comes back.
struct FaultStack {
    void* memory = nullptr;
    size_t mapped = 0;
    stack_t previous{};

    ~FaultStack() {
        if (!memory)
            return;
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 &&
            static_cast<char*>(current.ss_sp) ==
                static_cast<char*>(memory) + mapped - kFaultStackSize) {
            if (current.ss_flags & SS_ONSTACK)
                return;
            stack_t restore = previous;
            if (!restore.ss_sp || (restore.ss_flags & SS_DISABLE)) {
                restore = stack_t{};
                restore.ss_flags = SS_DISABLE;
            }
            sigaltstack(&restore, nullptr);
        }
        munmap(memory, mapped);
    }
};

thread_local FaultStack t_faultStack;

// Back to the guard with the signal mask the guarded work had. The handler
// added nothing to it (SA_NODEFER, an empty mask), but a wrapper that calls
// it may have blocked every signal; the mask before the fault is in the
// context, so restoring it costs one system call, and only per fault.
[[noreturn]] void ReturnToGuard(sigjmp_buf& guard, const ucontext_t& context) {
    pthread_sigmask(SIG_SETMASK, &context.uc_sigmask, nullptr);
    siglongjmp(guard, 1);
}

void OnFault(int signal, siginfo_t* info, void* context) {
    const auto& machine = *static_cast<const ucontext_t*>(context);
    if (sigjmp_buf* guard = CurrentFaultGuard()) {
        if (t_reporting) {
            t_reporting = false; // the report itself faulted: it ends here
            ReturnToGuard(*guard, machine);
        }
        if (g_facilities) {
            // The program finds its last error and errno as the message left them.
            DWORD lastError = GetLastError();
            int savedErrno = errno;
            t_reporting = true;
            FaultInfo fault;
            DescribeFault(signal, *info, machine, fault);
            ReportException(*g_facilities, fault);
            t_reporting = false;
            errno = savedErrno;
            SetLastError(lastError);
        }
        ReturnToGuard(*guard, machine);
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

void PrepareFaultStack() {
    t_faultStackReady = true;
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0)
        return;
    // A stack the thread has already (the program's own) is kept when it is large enough.
    if (!(current.ss_flags & SS_DISABLE) && current.ss_size >= kFaultStackSize)
        return;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t mapped = kFaultStackSize + page;
    void* memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED)
        return;
    mprotect(memory, page, PROT_NONE);
    stack_t ours{};
    ours.ss_sp = static_cast<char*>(memory) + page;
    ours.ss_size = kFaultStackSize;
    FaultStack& stack = t_faultStack;
    if (sigaltstack(&ours, &stack.previous) != 0) {
        munmap(memory, mapped);
        return;
    }
    stack.memory = memory;
    stack.mapped = mapped;
}

void InstallFaultHandlers(const CrashFacilities* facilities) {
    g_facilities = facilities;
    if (g_installed)
        return;
    for (size_t i = 0; i < kFaultCount; ++i) {
        struct sigaction action {};
        action.sa_sigaction = OnFault;
        // The report runs on the thread's fault stack.
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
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
    g_facilities = nullptr;
}

} // namespace morlenk
