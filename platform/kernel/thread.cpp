// Threads on POSIX threads. A thread object is a manual-reset wait state that
// is set when the thread's routine returns, plus its exit code and priority.
#include "kernel/handles.h"
#include "kernel/wait_state.h"

#include <platform/boundary.h>

#include <limits.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform::kernel {
namespace {

DWORD CurrentTid() {
    static thread_local DWORD tid = DWORD(syscall(SYS_gettid));
    return tid;
}

// Windows priority levels as offsets from the process's nice value: up means
// less nice. Raising above the base needs privileges that a user may not have.
int NiceOffset(int priority) {
    switch (priority) {
    case THREAD_PRIORITY_IDLE:
        return 19;
    case THREAD_PRIORITY_LOWEST:
        return 2;
    case THREAD_PRIORITY_BELOW_NORMAL:
        return 1;
    case THREAD_PRIORITY_NORMAL:
        return 0;
    case THREAD_PRIORITY_ABOVE_NORMAL:
        return -1;
    case THREAD_PRIORITY_HIGHEST:
        return -2;
    case THREAD_PRIORITY_TIME_CRITICAL:
        return -5;
    default:
        return INT_MIN;
    }
}

int BaseNice() {
    static const int base = [] {
        errno = 0;
        int nice = getpriority(PRIO_PROCESS, 0);
        return errno ? 0 : nice;
    }();
    return base;
}

class Thread;
thread_local std::shared_ptr<Thread> t_current; // the calling thread's object

class Thread final : public KernelObject {
public:
    Thread(LPTHREAD_START_ROUTINE routine, void* parameter)
        : KernelObject(ObjectKind::Thread), routine_(routine), parameter_(parameter) {
        done_.manualReset = 1;
    }

    // A thread that the platform did not start (the program's main thread, or
    // one made by other means), known only by its identifier.
    explicit Thread(DWORD tid) : KernelObject(ObjectKind::Thread), tid_(tid) {
        done_.manualReset = 1;
    }

    bool Waitable() const override { return true; }
    DWORD Wait(DWORD milliseconds) override {
        SetLastError(ERROR_SUCCESS);
        return WaitFor(done_, milliseconds, false);
    }

    bool Start(std::shared_ptr<Thread> self, size_t stackSize) {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        if (stackSize)
            pthread_attr_setstacksize(&attributes, std::max<size_t>(stackSize, PTHREAD_STACK_MIN));
        // The running thread's own reference, let go when the thread has ended.
        auto* own = new std::shared_ptr<Thread>(std::move(self));
        pthread_t thread;
        int error = pthread_create(&thread, &attributes, &Thread::Main, own);
        pthread_attr_destroy(&attributes);
        if (error) {
            delete own;
            return false;
        }
        // The identifier is known once the thread has begun; wait for it.
        WaitFor(started_, INFINITE, false);
        return true;
    }

    DWORD tid() const { return tid_; }
    DWORD ExitCode() const { return exitCode_.load(); }
    int priority() const { return priority_.load(); }

    bool SetPriority(int priority) {
        int offset = NiceOffset(priority);
        if (offset == INT_MIN) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        if (done_.signalled.load()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        if (setpriority(PRIO_PROCESS, id_t(tid_), std::min(19, BaseNice() + offset)) != 0) {
            SetLastError(errno == EPERM || errno == EACCES ? ERROR_PRIVILEGE_NOT_HELD
                                                           : ERROR_INVALID_HANDLE);
            return false;
        }
        priority_ = priority;
        SetLastError(ERROR_SUCCESS);
        return true;
    }

private:
    static void* Main(void* argument) {
        auto* own = static_cast<std::shared_ptr<Thread>*>(argument);
        Thread& thread = **own;
        t_current = *own;
        thread.tid_ = CurrentTid();
        Signal(thread.started_, false);
        thread.exitCode_ = thread.routine_(thread.parameter_);
        // Thread-specific destructors run after every thread_local one, so a
        // waiter wakes only when the thread's windows, queues and the like are gone.
        pthread_setspecific(EndKey(), own);
        return nullptr;
    }

    static void OnEnd(void* value) {
        auto* own = static_cast<std::shared_ptr<Thread>*>(value);
        Signal((*own)->done_, false);
        delete own;
    }

    static pthread_key_t EndKey() {
        static const pthread_key_t key = [] {
            pthread_key_t made;
            pthread_key_create(&made, &Thread::OnEnd);
            return made;
        }();
        return key;
    }

    LPTHREAD_START_ROUTINE routine_ = nullptr;
    void* parameter_ = nullptr;
    DWORD tid_ = 0;
    std::atomic<DWORD> exitCode_{STILL_ACTIVE};
    std::atomic<int> priority_{THREAD_PRIORITY_NORMAL};
    WaitState started_{};
    WaitState done_{};
};

// The object of the calling thread, made on first use for foreign threads.
std::shared_ptr<Thread> CurrentThread() {
    if (!t_current)
        t_current = std::make_shared<Thread>(CurrentTid());
    return t_current;
}

// Resolves a thread handle, including the pseudo-handle of the calling thread.
std::shared_ptr<Thread> ThreadFor(HANDLE handle) {
    if (handle == GetCurrentThread())
        return CurrentThread();
    return LookupAs<Thread>(handle, ObjectKind::Thread);
}

} // namespace
} // namespace platform::kernel

using namespace platform::kernel;

PLATFORM_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize,
                                 LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                                 DWORD dwCreationFlags, LPDWORD lpThreadId) {
    return platform::ValueAtBoundary<HANDLE>(nullptr, [&]() -> HANDLE {
        if (!lpStartAddress) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (dwCreationFlags & CREATE_SUSPENDED) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return nullptr;
        }
        auto thread = std::make_shared<Thread>(lpStartAddress, lpParameter);
        HANDLE handle = InsertHandle(thread, 0x1FFFFF);
        if (!handle)
            return nullptr;
        if (!thread->Start(thread, dwStackSize)) {
            RemoveHandle(handle);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        if (lpThreadId)
            *lpThreadId = thread->tid();
        SetLastError(ERROR_SUCCESS);
        return handle;
    });
}

PLATFORM_API BOOL SetThreadPriority(HANDLE hThread, int nPriority) {
    return platform::ValueAtBoundary<BOOL>(FALSE, [&]() -> BOOL {
        auto thread = ThreadFor(hThread);
        return thread && thread->SetPriority(nPriority);
    });
}

PLATFORM_API int GetThreadPriority(HANDLE hThread) {
    return platform::ValueAtBoundary<int>(THREAD_PRIORITY_ERROR_RETURN, [&]() -> int {
        auto thread = ThreadFor(hThread);
        if (!thread)
            return THREAD_PRIORITY_ERROR_RETURN;
        SetLastError(ERROR_SUCCESS);
        return thread->priority();
    });
}

PLATFORM_API HANDLE GetCurrentThread(void) {
    return reinterpret_cast<HANDLE>(LONG_PTR(-2));
}

PLATFORM_API DWORD GetCurrentThreadId(void) {
    return CurrentTid();
}

PLATFORM_API HANDLE GetCurrentProcess(void) {
    return reinterpret_cast<HANDLE>(LONG_PTR(-1));
}

PLATFORM_API DWORD GetCurrentProcessId(void) {
    return DWORD(getpid());
}

PLATFORM_API BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
    return platform::ValueAtBoundary<BOOL>(FALSE, [&]() -> BOOL {
        auto thread = ThreadFor(hThread);
        if (!thread)
            return FALSE;
        if (!lpExitCode) {
            SetLastError(ERROR_NOACCESS);
            return FALSE;
        }
        *lpExitCode = thread->ExitCode();
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    });
}
