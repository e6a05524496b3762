// DriverCallback: how a driver's notification reaches the program, in the way
// the program asked for at the open.
#include <platform/kernel.h>
#include <platform/mmddk.h>

PLATFORM_API BOOL DriverCallback(DWORD_PTR dwCallback, DWORD dwFlags, HDRVR hDevice, DWORD dwMsg,
                                 DWORD_PTR dwUser, DWORD_PTR dwParam1, DWORD_PTR dwParam2) {
    switch (dwFlags & DCB_TYPEMASK) {
    case DCB_FUNCTION:
        if (!dwCallback)
            return FALSE;
        reinterpret_cast<LPDRVCALLBACK>(dwCallback)(hDevice, dwMsg, dwUser, dwParam1, dwParam2);
        return TRUE;
    case DCB_EVENT:
        SetEvent(reinterpret_cast<HANDLE>(dwCallback));
        return TRUE;
    default:
        // DCB_NULL asks for nothing; windows and threads get their messages
        // once the platform has message queues.
        return FALSE;
    }
}
