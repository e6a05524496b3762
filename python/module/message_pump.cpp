#include "message_pump.h"

#include "apartment.h"

#include <platform/win32.h>

#include <pybind11/pybind11.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace python_com {

namespace {

thread_local unsigned long t_delivered = 0;

// The message that ends a pump whose time is up (a private thread message).
constexpr UINT kTimeUp = WM_USER + 0x3A1;

// Posts kTimeUp to a thread at a deadline unless cancelled first, so that a
// pump can block in GetMessageA instead of polling.
class Alarm {
public:
    Alarm(DWORD thread, std::chrono::steady_clock::time_point deadline)
        : waiter_([this, thread, deadline] {
              std::unique_lock lock(mutex_);
              if (!cancelled_.wait_until(lock, deadline, [this] { return cancel_; }))
                  PostThreadMessageA(thread, kTimeUp, 0, 0);
          }) {}
    ~Alarm() {
        {
            std::lock_guard lock(mutex_);
            cancel_ = true;
        }
        cancelled_.notify_one();
        waiter_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cancelled_;
    bool cancel_ = false;
    std::thread waiter_;
};

} // namespace

void CountDelivery() {
    ++t_delivered;
}

bool Pump(double seconds) {
    EnsureApartment();
    namespace py = pybind11;
    py::gil_scoped_release unlocked;
    unsigned long before = t_delivered;
    MSG message{};
    // What is queued already goes first, without an alarm.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT)
            return t_delivered != before;
        if (message.message == kTimeUp && !message.hwnd)
            continue; // an earlier pump's, late
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    if (t_delivered != before || seconds == 0)
        return t_delivered != before;
    std::unique_ptr<Alarm> alarm;
    if (seconds > 0)
        alarm = std::make_unique<Alarm>(
            GetCurrentThreadId(),
            std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(seconds)));
    while (t_delivered == before) {
        if (GetMessageA(&message, nullptr, 0, 0) <= 0)
            break; // WM_QUIT
        if (message.message == kTimeUp && !message.hwnd) {
            if (alarm) // this pump's own, or an earlier one's: either way look again
                break;
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return t_delivered != before;
}

} // namespace python_com
