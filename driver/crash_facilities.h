// What the fault report needs from the system, looked up once at library load:
// the dump writer of the debug-help library and the module snapshot functions.
// Each may be missing; the report then leaves out what it would have given.
#pragma once

#include <platform/win32.h>

namespace morlenk {

struct CrashFacilities {
    HMODULE debugHelp = nullptr;
    FARPROC writeDump = nullptr;      // MiniDumpWriteDump
    FARPROC createSnapshot = nullptr; // CreateToolhelp32Snapshot
    FARPROC firstModule = nullptr;    // Module32First
    FARPROC nextModule = nullptr;     // Module32Next
};

void PrepareCrashFacilities(CrashFacilities& facilities);
void ReleaseCrashFacilities(CrashFacilities& facilities);

} // namespace morlenk
