/*
 * Logs what each window receives before answering it, so a test can check afterwards which
 * messages came, in what order and on which thread. The static window procedure finds its object
 * through one global pointer, so only one Recorder may exist at a time, and its windows must get
 * no more messages once it is destroyed.
 */
#include "user_fixture.h"

#include "support/test_root.h"

#include <gtest/gtest.h>

namespace user_test {
namespace {
Recorder* g_recorder = nullptr;
} // namespace

Recorder::Recorder() {
    WNDCLASSA info{};
    info.lpfnWndProc = Proc;
    info.lpszClassName = "Recorder";
    EXPECT_NE(RegisterClassA(&info), 0);
    g_recorder = this;
}

Recorder::~Recorder() {
    g_recorder = nullptr;
    UnregisterClassA("Recorder", nullptr);
}

HWND Recorder::Create(HWND parent, DWORD style, LPVOID param) {
    return CreateWindowExA(0, "Recorder", "", style, 0, 0, 0, 0, parent, nullptr, nullptr, param);
}

std::vector<Seen> Recorder::seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

std::vector<UINT> Recorder::MessagesOf(HWND hwnd, bool all) const {
    std::vector<UINT> messages;
    for (const Seen& seen : seen())
        if (seen.hwnd == hwnd && (all || seen.message >= WM_USER))
            messages.push_back(seen.message);
    return messages;
}

LRESULT Recorder::Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    Recorder* recorder = g_recorder;
    {
        // The lock ends before the handler runs, because a handler may send further messages;
        // those come back into Proc and would block on a mutex still held.
        std::lock_guard lock(recorder->mutex_);
        recorder->seen_.push_back({hwnd, message, wparam, lparam, GetCurrentThreadId()});
    }
    if (recorder->onMessage)
        return recorder->onMessage(hwnd, message, wparam, lparam);
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

HMODULE TestModule() {
    static HMODULE module =
        LoadLibraryA((test_support::TestDirectory() + "/modules/user_resources.dll").c_str());
    return module;
}

} // namespace user_test
