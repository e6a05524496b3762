/*
 * Waits for a handle in 50 ms rounds and dispatches the thread's messages between them, returning
 * 0 when the wait ends, -1 on WM_QUIT and -2 when the rounds run out.
 */
#include "streaming/wait_with_messages.h"

namespace tolvane::streaming {
namespace {

constexpr DWORD kRoundMilliseconds = 50;

} // namespace

int WaitWithMessages(HANDLE handle, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        if (WaitForSingleObject(handle, kRoundMilliseconds) != WAIT_TIMEOUT)
            return 0;
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // Posted again because PM_REMOVE took it from the queue and the caller's own
                // message loop still has to see it.
                PostMessageA(message.hwnd, WM_QUIT, message.wParam, 0);
                return -1;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    return -2;
}

} // namespace tolvane::streaming
