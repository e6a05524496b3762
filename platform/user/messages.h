// Sending, posting and retrieving messages, and the waits of modal loops.
#pragma once

#include "user/state.h"

#include <functional>

namespace platform::user {

// Calls a window's procedure on the calling thread; 0 when there is no window.
LRESULT CallWindow(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// SendMessageA: directly on the owner thread; from another thread it waits,
// handling messages sent to the waiting thread meanwhile. error is set when
// the window does not exist.
LRESULT Send(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, DWORD& error);

// Queues a message for a window, or for the calling thread when hwnd is null.
DWORD Post(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

enum class Pumped {
    Idle,    // nothing is pending any more
    Stopped, // stop() became true after a message
    Quit,    // a WM_QUIT was taken; it has been posted again for the outer loop
};

// Handles what the calling thread has pending (sent messages first, then
// posted ones, dispatched) until nothing is left or stop() is true.
Pumped PumpPending(const std::function<bool()>& stop);

// Sleeps until something may be pending for the calling thread, or until fd
// (when >= 0) is readable, which it returns as true.
bool WaitForActivity(int fd);

} // namespace platform::user
