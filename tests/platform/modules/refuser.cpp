// A test module that refuses to be loaded.
#include <platform/win32.h>

PLATFORM_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        OutputDebugStringA("Refuser attach\n");
    if (reason == DLL_PROCESS_DETACH)
        OutputDebugStringA("Refuser detach\n");
    return reason != DLL_PROCESS_ATTACH;
}
