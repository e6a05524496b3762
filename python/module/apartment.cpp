#include "apartment.h"

#include "variants.h"

#include <platform/win32.h>

#include <sys/syscall.h>
#include <unistd.h>

namespace python_com {

namespace {

// The thread's apartment, left when the thread ends. The main thread keeps
// its apartment to the end of the process: at exit the platform's own state
// may already be gone.
struct Apartment {
    bool entered = false;
    int delivering = 0;
    ~Apartment() {
        if (entered && getpid() != pid_t(syscall(SYS_gettid)))
            CoUninitialize();
    }
};

thread_local Apartment t_apartment;

void Enter(DWORD model) {
    HRESULT hr = CoInitializeEx(nullptr, model);
    if (FAILED(hr))
        RaiseComError(hr, "CoInitializeEx");
    if (!t_apartment.entered) {
        t_apartment.entered = true;
    } else {
        CoUninitialize(); // one entry per thread is enough
    }
    // The thread's message queue, made now, so that a wake-up posted to it
    // before its first pump is not lost.
    MSG message{};
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
}

} // namespace

void EnsureApartment() {
    if (!t_apartment.entered && t_apartment.delivering == 0)
        Enter(COINIT_APARTMENTTHREADED);
}

void Initialize(bool multithreaded) {
    Enter(multithreaded ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED);
}

DeliveringEvent::DeliveringEvent() {
    ++t_apartment.delivering;
}

DeliveringEvent::~DeliveringEvent() {
    --t_apartment.delivering;
}

} // namespace python_com
