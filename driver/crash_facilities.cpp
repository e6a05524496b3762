#include "crash_facilities.h"

namespace morlenk {

void PrepareCrashFacilities(CrashFacilities& facilities) {
    facilities.debugHelp = LoadLibraryA("DBGHELP.DLL");
    if (facilities.debugHelp)
        facilities.writeDump = GetProcAddress(facilities.debugHelp, "MiniDumpWriteDump");
    if (HMODULE kernel = GetModuleHandleA("KERNEL32")) {
        facilities.createSnapshot = GetProcAddress(kernel, "CreateToolhelp32Snapshot");
        facilities.firstModule = GetProcAddress(kernel, "Module32First");
        facilities.nextModule = GetProcAddress(kernel, "Module32Next");
    }
}

void ReleaseCrashFacilities(CrashFacilities& facilities) {
    if (facilities.debugHelp)
        FreeLibrary(facilities.debugHelp);
    facilities = CrashFacilities{};
}

} // namespace morlenk
