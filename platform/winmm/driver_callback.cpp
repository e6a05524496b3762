// DriverCallback: how a driver's notification reaches the program, in the way
// the program asked for at the open.
#include <platform/boundary.h>
#include <platform/kernel.h>
#include <platform/mmddk.h>
#include <platform/winuser.h>

PLATFORM_API BOOL DriverCallback(DWORD_PTR dwCallback, DWORD dwFlags, HDRVR hDevice, DWORD dwMsg,
                                 DWORD_PTR dwUser, DWORD_PTR dwParam1, DWORD_PTR dwParam2) {
    return platform::ValueAtBoundary<BOOL>(FALSE, [&]() -> BOOL {
        switch (dwFlags & DCB_TYPEMASK) {
        case DCB_FUNCTION:
            if (!dwCallback)
                return FALSE;
            reinterpret_cast<LPDRVCALLBACK>(dwCallback)(hDevice, dwMsg, dwUser, dwParam1, dwParam2);
            return TRUE;
        case DCB_EVENT:
            SetEvent(reinterpret_cast<HANDLE>(dwCallback));
            return TRUE;
        // Windows and threads get the MM_ message of the same value, with the
        // device handle as wParam and the first parameter as lParam.
        case DCB_WINDOW:
            return PostMessageA(reinterpret_cast<HWND>(dwCallback), dwMsg,
                                reinterpret_cast<WPARAM>(hDevice), LPARAM(dwParam1));
        case DCB_TASK:
            return PostThreadMessageA(DWORD(dwCallback), dwMsg, reinterpret_cast<WPARAM>(hDevice),
                                      LPARAM(dwParam1));
        default:
            return FALSE; // DCB_NULL asks for nothing
        }
    });
}
