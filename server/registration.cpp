// Self-registration: the driver list first, then the classes and the type
// library through the module (all or nothing).
#include "driver_list.h"
#include "server_module.h"

#include <platform/trace.h>

namespace {

// The Windows 95/98/Me family is not supported.
bool Refused() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}

} // namespace

PLATFORM_EXPORT HRESULT DllRegisterServer() {
    PLATFORM_TRACE(server, "DllRegisterServer()");
    if (Refused()) {
        MessageBoxA(nullptr, "Sorry, current version does not support windows 95/98/Me.",
                    "Morlenk Driver", MB_ICONERROR);
        return E_FAIL;
    }
    tolvane::InstallDriver();
    return tolvane::ServerModule().RegisterServer(TRUE);
}

PLATFORM_EXPORT HRESULT DllUnregisterServer() {
    PLATFORM_TRACE(server, "DllUnregisterServer()");
    if (!Refused())
        tolvane::RemoveDriver();
    return tolvane::ServerModule().UnregisterServer(TRUE);
}
