// Message queues: sends between threads, posts, and the retrieval loop.
// Sent messages are handled inside the retrieving calls, before any posted
// one is returned, and a thread that waits for its own send keeps handling
// the sends made to it, so two threads sending to each other never deadlock.
#include "user/messages.h"

#include <platform/boundary.h>
#include <platform/kernel.h>
#include <platform/trace.h>

namespace platform::user {
namespace {

// Moves messages between threads through a Queue per thread, which holds incoming sends, posted
// messages and a pending quit. Send calls the procedure directly for a window of its own thread;
// otherwise it leaves a SentMessage with the owner and waits until the owner has run it. Lock()
// guards this shared state and is released before a window procedure runs, as procedures call back
// into these functions. The waiting loops drain, look for work and then wait, in that order, so
// that a notification arriving after the look still ends the wait.
const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(LONG_PTR(-1));

// Handles the messages other threads have sent to this one.
void HandleIncoming(Queue& queue) {
    // Takes one send per round and looks at the queue afresh each time, because the procedure
    // called below may itself send or retrieve and so change it.
    for (;;) {
        std::shared_ptr<SentMessage> sent;
        {
            std::lock_guard lock(Lock());
            if (queue.incoming.empty())
                return;
            sent = std::move(queue.incoming.front());
            queue.incoming.pop_front();
        }
        // If the window has gone since the message was queued, CallWindow gives 0 and the sender
        // is still released.
        LRESULT result = CallWindow(sent->hwnd, sent->message, sent->wparam, sent->lparam);
        std::lock_guard lock(Lock());
        // The result and the done flag are set under the same lock under which Send reads them, so
        // a sender that sees done also sees the result.
        sent->result = result;
        sent->done = true;
        sent->sender->Notify();
    }
}

// A null filter passes every window, and kThreadMessagesOnly passes just messages without one. The
// range is inclusive, and 0 to 0 means no range.
bool Matches(const MSG& message, HWND filter, UINT first, UINT last) {
    if (filter == kThreadMessagesOnly ? message.hwnd != nullptr : filter && message.hwnd != filter)
        return false;
    return (first == 0 && last == 0) || (message.message >= first && message.message <= last);
}

enum class Taken { Nothing, Message, BadFilter };

// The first posted message that passes the filter, else a pending quit (lock held).
Taken TakePosted(Queue& queue, MSG& out, HWND filter, UINT first, UINT last, bool remove) {
    if (filter && filter != kThreadMessagesOnly && !LookupWindow(filter))
        return Taken::BadFilter;
    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
        if (!Matches(*it, filter, first, last))
            continue;
        // Copied out before the erase, which invalidates the iterator; the loop is left at once.
        out = *it;
        if (remove)
            queue.posted.erase(it);
        return Taken::Message;
    }
    // A quit is reported only when no posted message matches, and it ignores the filter: posted
    // messages that do not match may still be waiting behind it.
    if (!queue.quit)
        return Taken::Nothing;
    out = MSG{};
    out.message = WM_QUIT;
    out.wParam = WPARAM(queue.quitCode);
    out.time = GetTickCount();
    // A peek that does not remove leaves the quit pending for the next retrieval.
    if (remove)
        queue.quit = false;
    return Taken::Message;
}

// GetMessageA and PeekMessageA: TRUE, FALSE (nothing, or WM_QUIT for
// GetMessageA), or -1 for a filter window that does not exist.
BOOL Retrieve(MSG& out, HWND filter, UINT first, UINT last, bool remove, bool wait) {
    Queue& queue = *CurrentQueue();
    for (;;) {
        if (wait)
            queue.Drain();
        // Sends are handled even by a peek that removes nothing. The lock must not be held here,
        // since window procedures run.
        HandleIncoming(queue);
        {
            std::lock_guard lock(Lock());
            switch (TakePosted(queue, out, filter, first, last, remove)) {
            case Taken::BadFilter:
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return -1;
            case Taken::Message:
                SetLastError(ERROR_SUCCESS);
                // Only the waiting form turns WM_QUIT into FALSE, which ends a GetMessageA loop. A
                // peek returns TRUE for it like any other message.
                return !(wait && out.message == WM_QUIT);
            case Taken::Nothing:
                break;
            }
        }
        if (!wait) {
            SetLastError(ERROR_SUCCESS);
            return FALSE;
        }
        queue.Wait(-1);
    }
}

// The lock must be held. For a dead queue the error depends on what was addressed: a window if
// hwnd is set, else a thread.
DWORD PostTo(Queue& queue, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (!queue.alive)
        return hwnd ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_THREAD_ID;
    MSG posted{};
    posted.hwnd = hwnd;
    posted.message = message;
    posted.wParam = wparam;
    posted.lParam = lparam;
    posted.time = GetTickCount();
    queue.posted.push_back(posted);
    queue.Notify();
    return ERROR_SUCCESS;
}

} // namespace

// Copies the procedure's address under the lock and calls it after release. An unknown window or a
// missing procedure gives 0.
LRESULT CallWindow(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    WNDPROC proc = nullptr;
    {
        std::lock_guard lock(Lock());
        if (Window* window = LookupWindow(hwnd))
            proc = window->proc;
    }
    return proc ? proc(hwnd, message, wparam, lparam) : 0;
}

LRESULT Send(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, DWORD& error) {
    const std::shared_ptr<Queue>& self = CurrentQueue();
    auto sent = std::make_shared<SentMessage>();
    {
        std::lock_guard lock(Lock());
        Window* window = LookupWindow(hwnd);
        if (!window) {
            error = ERROR_INVALID_WINDOW_HANDLE;
            return 0;
        }
        error = ERROR_SUCCESS;
        if (window->owner != self) {
            // A dead owner would never handle the message, and the sender would wait for ever.
            if (!window->owner->alive)
                return 0;
            sent->hwnd = hwnd;
            sent->message = message;
            sent->wparam = wparam;
            sent->lparam = lparam;
            sent->sender = self;
            window->owner->incoming.push_back(sent);
            window->owner->Notify();
        } else {
            // An empty pointer marks the window as this thread's own, so the call can be made once
            // the lock is released.
            sent.reset();
        }
    }
    if (!sent)
        return CallWindow(hwnd, message, wparam, lparam);
    for (;;) {
        self->Drain();
        HandleIncoming(*self);
        {
            std::lock_guard lock(Lock());
            // Tested after HandleIncoming in every round: a procedure run there may send in turn,
            // and that nested wait can drain the notification meant for this one. The flag still
            // shows the answer has come.
            if (sent->done)
                return sent->result;
        }
        self->Wait(-1);
    }
}

DWORD Post(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Without a window the message goes to the calling thread's own queue.
    if (!hwnd) {
        const std::shared_ptr<Queue>& self = CurrentQueue();
        std::lock_guard lock(Lock());
        return PostTo(*self, nullptr, message, wparam, lparam);
    }
    std::lock_guard lock(Lock());
    Window* window = LookupWindow(hwnd);
    if (!window)
        return ERROR_INVALID_WINDOW_HANDLE;
    return PostTo(*window->owner, hwnd, message, wparam, lparam);
}

// Asks stop after each dispatched message and once more when nothing is left, because PeekMessageA
// may have run sent messages that met the condition without returning any message.
Pumped PumpPending(const std::function<bool()>& stop) {
    CurrentQueue()->Drain();
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // The peek has removed the quit, so it is posted again with its code for an outer loop
            // to find.
            PostQuitMessage(int(message.wParam));
            return Pumped::Quit;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
        if (stop())
            return Pumped::Stopped;
    }
    return stop() ? Pumped::Stopped : Pumped::Idle;
}

bool WaitForActivity(int fd) {
    return CurrentQueue()->Wait(fd);
}

} // namespace platform::user

using namespace platform::user;

PLATFORM_API LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = platform::ValueAtBoundary<LRESULT>(0, [&]() -> LRESULT {
        DWORD error = ERROR_SUCCESS;
        LRESULT result = Send(hWnd, Msg, wParam, lParam, error);
        SetLastError(error);
        return result;
    });
    PLATFORM_TRACE(user, "SendMessageA %p %#x %#lx %#lx = %#lx", static_cast<void*>(hWnd), Msg,
                   static_cast<unsigned long>(wParam), static_cast<unsigned long>(lParam), result);
    return result;
}

PLATFORM_API BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    BOOL result = platform::ValueAtBoundary<BOOL>(FALSE, [&]() -> BOOL {
        DWORD error = Post(hWnd, Msg, wParam, lParam);
        SetLastError(error);
        return error == ERROR_SUCCESS;
    });
    PLATFORM_TRACE(user, "PostMessageA %p %#x %#lx %#lx = %d", static_cast<void*>(hWnd), Msg,
                   static_cast<unsigned long>(wParam), static_cast<unsigned long>(lParam), result);
    return result;
}

PLATFORM_API BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
    BOOL result = platform::ValueAtBoundary<BOOL>(FALSE, [&]() -> BOOL {
        std::shared_ptr<Queue> queue;
        if (idThread == GetCurrentThreadId())
            queue = CurrentQueue();
        std::lock_guard lock(Lock());
        if (!queue)
            queue = QueueOfThread(idThread);
        DWORD error =
            queue ? PostTo(*queue, nullptr, Msg, wParam, lParam) : DWORD(ERROR_INVALID_THREAD_ID);
        SetLastError(error);
        return error == ERROR_SUCCESS;
    });
    PLATFORM_TRACE(user, "PostThreadMessageA %lu %#x %#lx %#lx = %d",
                   static_cast<unsigned long>(idThread), Msg, static_cast<unsigned long>(wParam),
                   static_cast<unsigned long>(lParam), result);
    return result;
}

PLATFORM_API void PostQuitMessage(int nExitCode) {
    platform::CallAtBoundary([&] {
        const std::shared_ptr<Queue>& self = CurrentQueue();
        std::lock_guard lock(Lock());
        // Sets a flag instead of queuing a message, so messages already posted are retrieved first
        // and a second call merely replaces the exit code.
        self->quit = true;
        self->quitCode = nExitCode;
        self->Notify();
        SetLastError(ERROR_SUCCESS);
    });
}

PLATFORM_API BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    BOOL result = platform::ValueAtBoundary<BOOL>(-1, [&]() -> BOOL {
        if (!lpMsg) {
            SetLastError(ERROR_NOACCESS);
            return -1;
        }
        return Retrieve(*lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true, true);
    });
    PLATFORM_TRACE(user, "GetMessageA %p %#x-%#x = %d", static_cast<void*>(hWnd), wMsgFilterMin,
                   wMsgFilterMax, result);
    return result;
}

PLATFORM_API BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                               UINT wRemoveMsg) {
    BOOL result = platform::ValueAtBoundary<BOOL>(FALSE, [&]() -> BOOL {
        if (!lpMsg) {
            SetLastError(ERROR_NOACCESS);
            return FALSE;
        }
        return Retrieve(*lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg & PM_REMOVE,
                        false) == TRUE;
    });
    PLATFORM_TRACE(user, "PeekMessageA %p %#x-%#x remove %#x = %d", static_cast<void*>(hWnd),
                   wMsgFilterMin, wMsgFilterMax, wRemoveMsg, result);
    return result;
}

// No keyboard input reaches windows here, so there are no keys to translate.
PLATFORM_API BOOL TranslateMessage(const MSG*) {
    SetLastError(ERROR_SUCCESS);
    return FALSE;
}

PLATFORM_API LRESULT DispatchMessageA(const MSG* lpMsg) {
    LRESULT result = platform::ValueAtBoundary<LRESULT>(0, [&]() -> LRESULT {
        if (!lpMsg || !lpMsg->hwnd) {
            SetLastError(ERROR_SUCCESS);
            return 0;
        }
        const std::shared_ptr<Queue>& self = CurrentQueue();
        DWORD error = ERROR_SUCCESS;
        {
            std::lock_guard lock(Lock());
            Window* window = LookupWindow(lpMsg->hwnd);
            if (!window)
                error = ERROR_INVALID_WINDOW_HANDLE;
            else if (window->owner != self)
                error = ERROR_WINDOW_OF_OTHER_THREAD;
        }
        SetLastError(error);
        if (error != ERROR_SUCCESS)
            return 0;
        return CallWindow(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
    });
    PLATFORM_TRACE(user, "DispatchMessageA %p %#x = %#lx",
                   lpMsg ? static_cast<void*>(lpMsg->hwnd) : nullptr, lpMsg ? lpMsg->message : 0u,
                   result);
    return result;
}
