// The window manager's state: windows, classes and per-thread message queues.
//
// One mutex, Lock(), guards all of it: the window table, the classes, every
// queue's messages and flags, and every field of every window except
// Window::state. No window procedure, dialog procedure or UI backend ever
// runs while it is held. Window::state, a built-in class's own data (a combo
// box's items, a dialog's procedure), is touched only on the window's owner
// thread, which is also the only thread that can destroy the window; the
// pointer itself never changes while the window is in the table, so another
// thread may follow it under the lock (EndDialog does). A thread sleeps only
// on its own queue's wake-up descriptor, and whoever changes what it waits
// for (a post or a send to it, the answer to its send, the end of its dialog)
// calls Notify on that queue under the lock, after the change.
#pragma once

#include <platform/winuser.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::user {

// Data of a built-in class, owned by its window.
class ControlState {
public:
    virtual ~ControlState() = default;
};

struct Queue;

// A message sent from another thread, waiting for the owner to handle it.
struct SentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
    LRESULT result = 0;
    bool done = false;
    std::shared_ptr<Queue> sender;
};

// The message queue of one thread.
struct Queue {
    explicit Queue(DWORD threadId);
    ~Queue();
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    void Notify(); // wakes the owner thread (under the lock)
    void Drain();  // takes back earlier wake-ups (owner thread, before it checks)
    // Sleeps until notified or, when extra >= 0, until extra is readable
    // (returned as true). Owner thread, without the lock.
    bool Wait(int extra);

    const DWORD threadId;
    int wake = -1; // an eventfd
    bool alive = true;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> incoming;
    bool quit = false;
    int quitCode = 0;
    HWND active = nullptr;
};

struct WindowClass {
    std::string name;
    HINSTANCE instance = nullptr; // null for the built-in classes
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    std::unique_ptr<ControlState> (*makeState)() = nullptr; // built-in classes only
    int windows = 0;
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<Queue> owner;
    std::shared_ptr<WindowClass> windowClass;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string text;
    HWND parent = nullptr;      // the parent of a child, the owner of a popup
    std::vector<HWND> children; // windows whose parent this is, in creation order
    HINSTANCE instance = nullptr;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    bool destroying = false;
    std::unique_ptr<ControlState> state;
};

std::mutex& Lock();

// ---- the window table (lock held) ----
// Null when the table is full.
HWND InsertWindow(std::shared_ptr<Window> window);
// The window a handle names, or null for a stale or made-up handle.
Window* LookupWindow(HWND handle);
std::shared_ptr<Window> ShareWindow(HWND handle);
// Takes a window out of the table, its parent's list and its owner's queue;
// senders still waiting for it get 0. Returns the last reference.
std::shared_ptr<Window> DetachWindow(HWND handle);

// ---- queues ----
// The calling thread's queue, made on first use (takes the lock then).
const std::shared_ptr<Queue>& CurrentQueue();
// The queue of a live thread that has one (lock held).
std::shared_ptr<Queue> QueueOfThread(DWORD threadId);

// ---- classes (lock held) ----
std::shared_ptr<WindowClass> FindClass(LPCSTR name, HINSTANCE instance);
// The program's module handle, which stands for a null instance.
HINSTANCE ProgramInstance();

// ---- built-in class procedures ----
LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT ComboBoxProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
std::unique_ptr<ControlState> MakeComboBoxState();
LRESULT DialogWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
std::unique_ptr<ControlState> MakeDialogState();

// The state of a window of the calling thread, if it is of type T.
template <class T> T* StateOf(HWND handle) {
    std::lock_guard lock(Lock());
    Window* window = LookupWindow(handle);
    return window ? dynamic_cast<T*>(window->state.get()) : nullptr;
}

} // namespace platform::user
