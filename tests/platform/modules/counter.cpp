// A test module that reports its attach and detach to the debug log.
#include <platform/win32.h>

PLATFORM_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        OutputDebugStringA("Counter attach\n");
    if (reason == DLL_PROCESS_DETACH)
        OutputDebugStringA("Counter detach\n");
    return TRUE;
}

PLATFORM_EXPORT int CounterFunction() {
    return 42;
}
