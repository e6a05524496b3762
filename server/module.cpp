// The server library's entry points: its module with the object map, the
// class objects and whether the library may be unloaded.
#include "memory_file.h"
#include "server_module.h"
#include "virtual_dev_dest.h"
#include "virtual_dev_source.h"
#include "wave_format.h"

#include <platform/trace.h>

using namespace tolvane;

namespace {

// Maps each CLSID to the class that implements it; DllMain hands this table to the module, and
// DllGetClassObject looks classes up through it.
BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_VirtualDevSource, CVirtualDevSource)
OBJECT_ENTRY(CLSID_VirtualDevDest, CIVirtualDevDest)
OBJECT_ENTRY(CLSID_CoWAVEFORMATEX, CWAVEFORMATEX)
OBJECT_ENTRY(CLSID_MemoryFile, CMemoryFile)
END_OBJECT_MAP()

} // namespace

namespace tolvane {

// Returns the same module object that DllMain initialises, so registration works on the object map
// and LIBID set there.
CComModule& ServerModule() {
    return AtlModule();
}

} // namespace tolvane

PLATFORM_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        AtlModule().Init(ObjectMap, instance, &LIBID_TOLVANELib);
        // DllMain acts only on process attach and detach, so the per-thread notifications are
        // switched off.
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH)
        AtlModule().Term();
    return TRUE;
}

PLATFORM_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    HRESULT result = AtlModule().GetClassObject(rclsid, riid, ppv);
    PLATFORM_TRACE(server, "DllGetClassObject {%08lX-...} = %#x",
                   static_cast<unsigned long>(rclsid.Data1), unsigned(result));
    return result;
}

PLATFORM_EXPORT HRESULT DllCanUnloadNow() {
    // A lock count of 0 permits unloading; with a count of 2, for instance, the answer is S_FALSE
    // and the library stays loaded.
    HRESULT result = AtlModule().GetLockCount() == 0 ? S_OK : S_FALSE;
    PLATFORM_TRACE(server, "DllCanUnloadNow() = %#x", unsigned(result));
    return result;
}
