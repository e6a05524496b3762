// The BUTTON class: push buttons (and their kin) report a click to their
// parent; a group box is only a frame with a caption.
#include "user/messages.h"

namespace platform::user {

LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != BM_CLICK)
        return DefWindowProcA(hwnd, message, wparam, lparam);
    HWND parent = nullptr;
    LONG_PTR id = 0;
    {
        std::lock_guard lock(Lock());
        Window* window = LookupWindow(hwnd);
        if (!window || (window->style & WS_DISABLED) ||
            (window->style & BS_TYPEMASK) == BS_GROUPBOX)
            return 0;
        parent = window->parent;
        id = window->id;
    }
    DWORD error;
    Send(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(hwnd), error);
    return 0;
}

} // namespace platform::user
