// The entry points of wdmaud.drv. No exception leaves them.
#include "wdmaud/message_handlers.h"

#include <platform/boundary.h>

PLATFORM_EXPORT DWORD wodMessage(UINT device, UINT message, DWORD_PTR user, DWORD_PTR p1,
                                 DWORD_PTR p2) {
    return platform::MultimediaEntry(
        [&]() -> DWORD { return wdmaud::WaveOutMessage(device, message, user, p1, p2); });
}

PLATFORM_EXPORT DWORD widMessage(UINT device, UINT message, DWORD_PTR user, DWORD_PTR p1,
                                 DWORD_PTR p2) {
    return platform::MultimediaEntry(
        [&]() -> DWORD { return wdmaud::WaveInMessage(device, message, user, p1, p2); });
}

PLATFORM_EXPORT DWORD mxdMessage(UINT device, UINT message, DWORD_PTR user, DWORD_PTR p1,
                                 DWORD_PTR p2) {
    return platform::MultimediaEntry(
        [&]() -> DWORD { return wdmaud::MixerMessage(device, message, user, p1, p2); });
}

// The installable-driver entry: the driver needs no set-up, so everything succeeds.
PLATFORM_EXPORT LRESULT DriverProc(DWORD_PTR, HDRVR, UINT, LPARAM, LPARAM) {
    return 1;
}
