// Modules hear of process attach and detach only: DLL_THREAD_ATTACH and
// DLL_THREAD_DETACH are never sent, so a module asking not to get them is
// already served.
#include <platform/boundary.h>
#include <platform/kernel.h>

PLATFORM_API BOOL DisableThreadLibraryCalls(HMODULE hLibModule) {
    return platform::ValueAtBoundary<BOOL>(FALSE, [&]() -> BOOL {
        char first[1];
        if (!hLibModule || GetModuleFileNameA(hLibModule, first, sizeof first) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    });
}
