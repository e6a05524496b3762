// A test module linked at build time against Counter.dll.
#include <platform/win32.h>

PLATFORM_EXPORT int CounterFunction();

PLATFORM_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        OutputDebugStringA("Dependent attach\n");
    if (reason == DLL_PROCESS_DETACH)
        OutputDebugStringA("Dependent detach\n");
    return TRUE;
}

PLATFORM_EXPORT int DependentFunction() {
    return CounterFunction() + 1;
}
