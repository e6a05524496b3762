// What the fault report needs from the system, prepared once at library load:
// the dump writer of the debug-help library, the module snapshot functions,
// and every text and path the report uses that only the load can ask for
// (after a fault nothing may be called that allocates or takes a lock). Each
// facility may be missing; the report then leaves out what it would have given.
#pragma once

#include <platform/dbghelp.h>
#include <platform/tlhelp32.h>
#include <platform/win32.h>

namespace morlenk {

struct CrashFacilities {
    HMODULE debugHelp = nullptr;
    MINIDUMP_WRITE_DUMP_PROC writeDump = nullptr;
    CREATE_TOOLHELP32_SNAPSHOT_PROC createSnapshot = nullptr;
    MODULE32_WALK_PROC firstModule = nullptr;
    MODULE32_WALK_PROC nextModule = nullptr;
    char systemLine[80] = {};        // "Windows:  major.minor.build, SP major.minor"
    char programPath[MAX_PATH] = {}; // the process's executable
    char dumpPath[MAX_PATH] = {};    // beside it; empty without a dump writer
    char logPath[MAX_PATH] = {};     // in the Windows directory; empty without one
};

void PrepareCrashFacilities(CrashFacilities& facilities);
void ReleaseCrashFacilities(CrashFacilities& facilities);

// The dump's path for a program: its extension replaced by "dmp", or ".dmp"
// added to a name without one (app.exe gives app.dmp, rec gives rec.dmp).
// False when the result would not fit.
bool DumpPathFor(const char* program, char* path, size_t size);

} // namespace morlenk
