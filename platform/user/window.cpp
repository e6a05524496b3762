// Windows: creation and destruction, window data, enabled state, the default
// window procedure and the active window.
#include "user/messages.h"
#include "user/trace_text.h"

#include <platform/boundary.h>
#include <platform/kernel.h>
#include <platform/trace.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform::user {
namespace {

// Carries the handle and the last-error value out of Create together, so that CreateWindowExA sets
// the last error in one place. A null handle beside ERROR_SUCCESS is a valid outcome: a window
// procedure refused the creation.
struct Created {
    HWND handle = nullptr;
    DWORD error = ERROR_SUCCESS;
};

DWORD Destroy(HWND hwnd);

// The window ends without WM_DESTROY when its creation is refused early.
void Discard(HWND hwnd) {
    // Sent while the handle can still be looked up, and before the lock is taken, because window
    // procedures take the lock themselves: DefWindowProcA does so for the text messages.
    CallWindow(hwnd, WM_NCDESTROY, 0, 0);
    // Declared before the lock guard so that it is destroyed after it: if this is the last
    // reference, the window is freed with the lock released.
    std::shared_ptr<Window> last;
    std::lock_guard lock(Lock());
    last = DetachWindow(hwnd);
}

// Builds the window under the lock, then sends WM_NCCREATE and WM_CREATE without it, since their
// handlers may create, look up or destroy windows. The argument checks come before the insertion,
// so an early return there leaves nothing to undo. Once inserted, a refused window has to be taken
// out again by Discard or Destroy.
Created Create(const CREATESTRUCTA& create) {
    const std::shared_ptr<Queue>& self = CurrentQueue();
    Created created;
    HINSTANCE instance = create.hInstance ? create.hInstance : ProgramInstance();
    bool activate = (create.style & WS_VISIBLE) && !(create.style & WS_CHILD);
    {
        std::lock_guard lock(Lock());
        std::shared_ptr<WindowClass> windowClass = FindClass(create.lpszClass, instance);
        if (!windowClass)
            return {nullptr, ERROR_CANNOT_FIND_WND_CLASS};
        // A null parent is fine for a top-level window. A nonzero handle that finds no window is
        // an error, and so is WS_CHILD without a parent.
        Window* parent = LookupWindow(create.hwndParent);
        if (create.hwndParent && !parent)
            return {nullptr, ERROR_INVALID_WINDOW_HANDLE};
        if (!parent && (create.style & WS_CHILD))
            return {nullptr, ERROR_TLW_WITH_WSCHILD};
        auto window = std::make_shared<Window>();
        window->owner = self;
        window->windowClass = windowClass;
        // Taken from the class once, so a later GWLP_WNDPROC write changes this window alone.
        window->proc = windowClass->proc;
        window->style = DWORD(create.style);
        window->exStyle = create.dwExStyle;
        window->parent = create.hwndParent;
        window->instance = instance;
        // For a child window hMenu carries the control id, not a menu; other windows start with id
        // 0.
        window->id = (create.style & WS_CHILD) ? LONG_PTR(create.hMenu) : 0;
        window->x = create.x;
        window->y = create.y;
        window->cx = create.cx;
        window->cy = create.cy;
        if (windowClass->makeState)
            window->state = windowClass->makeState();
        // Room first, growing as push_back would: once inserted, the window
        // must reach its parent's list.
        if (parent && parent->children.size() == parent->children.capacity())
            parent->children.reserve(2 * parent->children.size() + 1);
        created.handle = InsertWindow(std::move(window));
        if (!created.handle)
            return {nullptr, ERROR_NOT_ENOUGH_MEMORY};
        // Unregister refuses a class while this count is above zero, so it rises only once the
        // window is really in the table.
        windowClass->windows++;
        // The list takes every window created with a parent, WS_CHILD or not, so Destroy also
        // takes down owned popups.
        if (parent)
            parent->children.push_back(created.handle);
    }
    // A refusal leaves no window and no particular error.
    LPARAM argument = reinterpret_cast<LPARAM>(&create);
    // The pointer is passed for the length of these two calls. DefWindowProcA takes the title from
    // it on WM_NCCREATE; Create itself does not store the title.
    if (!CallWindow(created.handle, WM_NCCREATE, 0, argument)) {
        Discard(created.handle);
        return {};
    }
    // Only -1 refuses; the 0 that DefWindowProcA answers lets the creation go on. The window has
    // passed WM_NCCREATE by now, so it gets the full Destroy, WM_DESTROY included, unlike the
    // refusal above.
    if (CallWindow(created.handle, WM_CREATE, 0, argument) == -1) {
        Destroy(created.handle);
        return {};
    }
    if (activate) {
        std::lock_guard lock(Lock());
        // A handler may already have destroyed the window, so it is looked up again before it
        // becomes active.
        if (LookupWindow(created.handle))
            self->active = created.handle;
    }
    return created;
}

// WM_DESTROY, then the windows it owns, then WM_NCDESTROY; the handle stays
// valid until the end, as the procedures expect.
DWORD Destroy(HWND hwnd) {
    const std::shared_ptr<Queue>& self = CurrentQueue();
    {
        std::lock_guard lock(Lock());
        Window* window = LookupWindow(hwnd);
        if (!window)
            return ERROR_INVALID_WINDOW_HANDLE;
        if (window->owner != self)
            return ERROR_ACCESS_DENIED;
        // A handler that destroys the same window again during WM_DESTROY or WM_NCDESTROY ends
        // here with success, so neither message goes out twice. The flag is tested and set under
        // one hold of the lock.
        if (window->destroying)
            return ERROR_SUCCESS;
        window->destroying = true;
    }
    CallWindow(hwnd, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        // Copied after WM_DESTROY, so that children its handler created or destroyed are accounted
        // for. The copy is needed because the list can change while the children go, and the lock
        // is not held over calls to window procedures. The window is looked up again, as the
        // earlier pointer means nothing once the lock was released.
        std::lock_guard lock(Lock());
        if (Window* window = LookupWindow(hwnd))
            children = window->children;
    }
    // Each child runs the whole sequence before its parent goes on. With A holding B and B holding
    // C, WM_DESTROY reaches A, B, C and WM_NCDESTROY reaches C, B, A.
    for (HWND child : children)
        Destroy(child);
    CallWindow(hwnd, WM_NCDESTROY, 0, 0);
    std::shared_ptr<Window> last; // its state goes after the lock
    std::lock_guard lock(Lock());
    last = DetachWindow(hwnd);
    return ERROR_SUCCESS;
}

// Fills value only on success; on an error the caller's 0 stays and becomes the result of
// GetWindowLongPtrA. The owner is not checked, so other threads may read too.
DWORD ReadLong(HWND hwnd, int index, LONG_PTR& value) {
    std::lock_guard lock(Lock());
    Window* window = LookupWindow(hwnd);
    if (!window)
        return ERROR_INVALID_WINDOW_HANDLE;
    switch (index) {
    case GWLP_USERDATA:
        value = window->userData;
        return ERROR_SUCCESS;
    case GWLP_WNDPROC:
        value = reinterpret_cast<LONG_PTR>(window->proc);
        return ERROR_SUCCESS;
    case GWLP_ID:
        value = window->id;
        return ERROR_SUCCESS;
    case GWL_STYLE:
        // Goes through LONG so that the 32 bits are sign-extended: a style of 0x80000000
        // (WS_POPUP) reads as 0xFFFFFFFF80000000.
        value = LONG_PTR(LONG(window->style));
        return ERROR_SUCCESS;
    case GWL_EXSTYLE:
        value = LONG_PTR(LONG(window->exStyle));
        return ERROR_SUCCESS;
    case GWLP_HINSTANCE:
        value = reinterpret_cast<LONG_PTR>(window->instance);
        return ERROR_SUCCESS;
    case GWLP_HWNDPARENT:
        value = reinterpret_cast<LONG_PTR>(window->parent);
        return ERROR_SUCCESS;
    default:
        return ERROR_INVALID_INDEX;
    }
}

// Swaps one field and hands the old value back in previous, which is left alone on an error. An
// old value of 0 is possible on success too, so a caller tells the two apart by the last error.
DWORD WriteLong(HWND hwnd, int index, LONG_PTR value, LONG_PTR& previous) {
    const std::shared_ptr<Queue>& self = CurrentQueue();
    std::lock_guard lock(Lock());
    Window* window = LookupWindow(hwnd);
    if (!window)
        return ERROR_INVALID_WINDOW_HANDLE;
    switch (index) {
    case GWLP_USERDATA:
        previous = std::exchange(window->userData, value);
        return ERROR_SUCCESS;
    case GWLP_WNDPROC:
        // Another thread's window keeps its procedure, as on the real platform.
        if (window->owner != self)
            return ERROR_ACCESS_DENIED;
        if (!value)
            return ERROR_INVALID_PARAMETER;
        // The old procedure is handed back so that a subclassing procedure can pass messages on to
        // it through CallWindowProc.
        previous = reinterpret_cast<LONG_PTR>(window->proc);
        window->proc = reinterpret_cast<WNDPROC>(value);
        return ERROR_SUCCESS;
    case GWLP_ID:
        previous = std::exchange(window->id, value);
        return ERROR_SUCCESS;
    case GWL_STYLE:
        // Only the low 32 bits are stored, so a sign-extended value from ReadLong goes back
        // unchanged: 0xFFFFFFFF80000000 is kept as 0x80000000.
        previous = LONG_PTR(LONG(std::exchange(window->style, DWORD(value))));
        return ERROR_SUCCESS;
    case GWL_EXSTYLE:
        previous = LONG_PTR(LONG(std::exchange(window->exStyle, DWORD(value))));
        return ERROR_SUCCESS;
    default:
        return ERROR_INVALID_INDEX;
    }
}

} // namespace
} // namespace platform::user

using namespace platform::user;

PLATFORM_API HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName,
                                  DWORD dwStyle, int X, int Y, int nWidth, int nHeight,
                                  HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                                  LPVOID lpParam) {
    HWND result = platform::ValueAtBoundary<HWND>(nullptr, [&]() -> HWND {
        // Packed into the structure that WM_NCCREATE and WM_CREATE hand to the window procedure,
        // so Create can pass it straight on.
        CREATESTRUCTA create{};
        create.lpCreateParams = lpParam;
        create.hInstance = hInstance;
        create.hMenu = hMenu;
        create.hwndParent = hWndParent;
        create.cy = nHeight;
        create.cx = nWidth;
        create.y = Y;
        create.x = X;
        create.style = LONG(dwStyle);
        create.lpszName = lpWindowName;
        create.lpszClass = lpClassName;
        create.dwExStyle = dwExStyle;
        Created created = Create(create);
        // Set after the handlers have run, so a last error they left behind does not show through.
        SetLastError(created.error);
        return created.handle;
    });
    PLATFORM_TRACE(user, "CreateWindowExA %s \"%s\" style %#lx parent %p id %p = %p",
                   NameText(lpClassName), NameText(lpWindowName),
                   static_cast<unsigned long>(dwStyle), static_cast<void*>(hWndParent),
                   static_cast<void*>(hMenu), static_cast<void*>(result));
    return result;
}

PLATFORM_API BOOL DestroyWindow(HWND hWnd) {
    BOOL result = platform::ValueAtBoundary<BOOL>(FALSE, [&]() -> BOOL {
        DWORD error = Destroy(hWnd);
        SetLastError(error);
        // A window that is already being destroyed also counts as success, so a nested call from
        // its handlers returns TRUE.
        return error == ERROR_SUCCESS;
    });
    PLATFORM_TRACE(user, "DestroyWindow %p = %d", static_cast<void*>(hWnd), result);
    return result;
}

PLATFORM_API BOOL IsWindow(HWND hWnd) {
    return platform::ValueAtBoundary<BOOL>(FALSE, [&]() -> BOOL {
        std::lock_guard lock(Lock());
        // A window being destroyed still exists here until DetachWindow, so its WM_DESTROY and
        // WM_NCDESTROY handlers get TRUE.
        bool exists = LookupWindow(hWnd) != nullptr;
        SetLastError(exists ? ERROR_SUCCESS : ERROR_INVALID_WINDOW_HANDLE);
        return exists;
    });
}

PLATFORM_API LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    LONG_PTR result = platform::ValueAtBoundary<LONG_PTR>(0, [&]() -> LONG_PTR {
        LONG_PTR previous = 0;
        DWORD error = WriteLong(hWnd, nIndex, dwNewLong, previous);
        SetLastError(error);
        return previous;
    });
    PLATFORM_TRACE(user, "SetWindowLongPtrA %p %d %#lx = %#lx", static_cast<void*>(hWnd), nIndex,
                   static_cast<unsigned long>(dwNewLong), static_cast<unsigned long>(result));
    return result;
}

PLATFORM_API LONG_PTR GetWindowLongPtrA(HWND hWnd, int nIndex) {
    LONG_PTR result = platform::ValueAtBoundary<LONG_PTR>(0, [&]() -> LONG_PTR {
        LONG_PTR value = 0;
        DWORD error = ReadLong(hWnd, nIndex, value);
        SetLastError(error);
        return value;
    });
    PLATFORM_TRACE(user, "GetWindowLongPtrA %p %d = %#lx", static_cast<void*>(hWnd), nIndex,
                   static_cast<unsigned long>(result));
    return result;
}

// Create depends on two answers given here: TRUE for WM_NCCREATE and, through the default case, 0
// for WM_CREATE. The text cases hold the lock while they touch the window; WM_CLOSE must not,
// since DestroyWindow takes it and sends messages.
PLATFORM_API LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return platform::ValueAtBoundary<LRESULT>(0, [&]() -> LRESULT {
        switch (Msg) {
        case WM_NCCREATE:
        case WM_SETTEXT: {
            LPCSTR text = reinterpret_cast<LPCSTR>(lParam);
            // WM_NCCREATE brings a CREATESTRUCTA, WM_SETTEXT the string itself. A null pointer or
            // an integer in place of a string makes the text empty.
            if (Msg == WM_NCCREATE)
                text = lParam ? reinterpret_cast<CREATESTRUCTA*>(lParam)->lpszName : nullptr;
            std::lock_guard lock(Lock());
            if (Window* window = LookupWindow(hWnd))
                window->text = text && !IS_INTRESOURCE(text) ? text : "";
            return TRUE;
        }
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH: {
            std::lock_guard lock(Lock());
            Window* window = LookupWindow(hWnd);
            if (!window)
                return 0;
            if (Msg == WM_GETTEXTLENGTH)
                return LRESULT(window->text.size());
            // wParam is the buffer size with the terminator. Zero has to be caught here, or wParam
            // - 1 below would wrap around to a huge count.
            if (wParam == 0 || !lParam)
                return 0;
            // For the text "Hello" and a buffer of 4, min(5, 3) = 3 bytes are copied, the buffer
            // holds "Hel" and its terminator, and 3 is returned.
            size_t copied = std::min<size_t>(window->text.size(), wParam - 1);
            memcpy(reinterpret_cast<char*>(lParam), window->text.data(), copied);
            reinterpret_cast<char*>(lParam)[copied] = '\0';
            return LRESULT(copied);
        }
        case WM_CLOSE:
            DestroyWindow(hWnd);
            return 0;
        default:
            return 0;
        }
    });
}

// Returns whether the window was disabled before, not whether the call worked: FALSE stands for a
// window that was enabled and for a bad handle, and the last error tells which.
PLATFORM_API BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
    BOOL result = platform::ValueAtBoundary<BOOL>(FALSE, [&]() -> BOOL {
        bool wasDisabled = false;
        bool changed = false;
        {
            std::lock_guard lock(Lock());
            Window* window = LookupWindow(hWnd);
            if (!window) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            wasDisabled = window->style & WS_DISABLED;
            // Equal means a change: disabled and asked to enable, or enabled and asked to disable.
            // The other two pairs leave the state as it is, and no WM_ENABLE is sent.
            changed = wasDisabled == bool(bEnable);
            if (bEnable)
                window->style &= ~WS_DISABLED;
            else
                window->style |= WS_DISABLED;
        }
        DWORD error = ERROR_SUCCESS;
        // Sent after the style is updated and the lock released, so a handler that calls
        // IsWindowEnabled gets the new state. A failed send does not change the result.
        if (changed)
            Send(hWnd, WM_ENABLE, WPARAM(bEnable != FALSE), 0, error);
        SetLastError(ERROR_SUCCESS);
        return wasDisabled;
    });
    PLATFORM_TRACE(user, "EnableWindow %p %d = %d", static_cast<void*>(hWnd), bEnable, result);
    return result;
}

PLATFORM_API BOOL IsWindowEnabled(HWND hWnd) {
    return platform::ValueAtBoundary<BOOL>(FALSE, [&]() -> BOOL {
        std::lock_guard lock(Lock());
        Window* window = LookupWindow(hWnd);
        SetLastError(window ? ERROR_SUCCESS : ERROR_INVALID_WINDOW_HANDLE);
        // A bad handle gives FALSE just as a disabled window does; the last error separates them.
        return window && !(window->style & WS_DISABLED);
    });
}

// The active window is kept per queue, so a caller is told only about its own queue's window.
PLATFORM_API HWND GetActiveWindow(void) {
    return platform::ValueAtBoundary<HWND>(nullptr, [&]() -> HWND {
        const std::shared_ptr<Queue>& self = CurrentQueue();
        std::lock_guard lock(Lock());
        SetLastError(ERROR_SUCCESS);
        return self->active;
    });
}
