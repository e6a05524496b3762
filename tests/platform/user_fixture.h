// What the tests of windows, messages and dialogs share: a window class that
// records the messages its windows get, and the test module with resources.
#pragma once

#include <platform/win32.h>
#include <platform/winuser.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace user_test {

struct Seen {
    HWND hwnd;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    DWORD thread;
};

// Registers the class "Recorder" of the program for its lifetime. Its windows
// record every message; on_message, when set, answers them (else
// DefWindowProcA does). Messages may arrive on any thread.
class Recorder {
public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    HWND Create(HWND parent = nullptr, DWORD style = WS_POPUP, LPVOID param = nullptr);
    std::vector<Seen> seen() const;
    // The messages a window got, in order, leaving out those below WM_USER
    // unless all is set.
    std::vector<UINT> MessagesOf(HWND hwnd, bool all = false) const;

    std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> onMessage;

private:
    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
};

// The test module that carries dialog templates and other resources.
HMODULE TestModule();

} // namespace user_test
