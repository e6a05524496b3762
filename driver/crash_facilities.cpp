/*
 * Gathers ahead of time what a crash report draws on: the dump writer, the module-walking
 * functions, a line describing the system and the paths of the program, dump and log.
 * PrepareCrashFacilities fills one CrashFacilities, and an item that cannot be had does not stop
 * the others. The program path has to be found before the dump path, which is derived from it.
 */
#include "crash_facilities.h"

#include "report_text.h"

#include <cstring>

namespace morlenk {
namespace {

void DescribeSystem(CrashFacilities& facilities) {
    OSVERSIONINFOEXA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version))) {
        version = OSVERSIONINFOEXA{}; // the basic structure has no service pack numbers
        version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version)))
            return;
    }
    DWORD build = version.dwBuildNumber;
    // Outside the NT line the high word repeats the version, so only the low word is the build:
    // 0x040A08AE gives 2222.
    if (version.dwPlatformId != VER_PLATFORM_WIN32_NT)
        build &= 0xFFFF;
    ReportText line(facilities.systemLine, sizeof facilities.systemLine);
    line.Add("Windows:  ")
        .Decimal(version.dwMajorVersion)
        .Add(".")
        .Decimal(version.dwMinorVersion)
        .Add(".")
        .Decimal(build)
        .Add(", SP ")
        .Decimal(version.wServicePackMajor)
        .Add(".")
        .Decimal(version.wServicePackMinor);
}

} // namespace

bool DumpPathFor(const char* program, char* path, size_t size) {
    size_t length = strlen(program);
    const char* slash = strrchr(program, '/');
    const char* name = slash ? slash + 1 : program;
    const char* dot = strrchr(name, '.');
    // A dot that starts the name is no extension. "host.exe" keeps 4 characters and needs 9 bytes,
    // since the 5 covers ".dmp" and its terminator.
    size_t keep = dot && dot != name ? size_t(dot - program) : length;
    if (length == 0 || keep + 5 > size)
        return false;
    memcpy(path, program, keep);
    memcpy(path + keep, ".dmp", 5);
    return true;
}

void PrepareCrashFacilities(CrashFacilities& facilities) {
    facilities.debugHelp = LoadLibraryA("DBGHELP.DLL");
    if (facilities.debugHelp)
        facilities.writeDump = reinterpret_cast<MINIDUMP_WRITE_DUMP_PROC>(
            GetProcAddress(facilities.debugHelp, "MiniDumpWriteDump"));
    if (HMODULE kernel = GetModuleHandleA("KERNEL32")) {
        facilities.createSnapshot = reinterpret_cast<CREATE_TOOLHELP32_SNAPSHOT_PROC>(
            GetProcAddress(kernel, "CreateToolhelp32Snapshot"));
        facilities.firstModule =
            reinterpret_cast<MODULE32_WALK_PROC>(GetProcAddress(kernel, "Module32First"));
        facilities.nextModule =
            reinterpret_cast<MODULE32_WALK_PROC>(GetProcAddress(kernel, "Module32Next"));
    }
    DescribeSystem(facilities);
    DWORD length = GetModuleFileNameA(nullptr, facilities.programPath, MAX_PATH);
    // A length that reaches the buffer size means the path was cut, and a cut path would name
    // another file.
    if (length == 0 || length >= MAX_PATH)
        facilities.programPath[0] = '\0';
    if (facilities.writeDump && facilities.programPath[0] &&
        !DumpPathFor(facilities.programPath, facilities.dumpPath, sizeof facilities.dumpPath))
        facilities.dumpPath[0] = '\0';
    char windows[MAX_PATH] = {};
    UINT folder = GetWindowsDirectoryA(windows, sizeof windows);
    // When the buffer is too small the call returns the size it needs, hence the upper bound
    // besides the test for zero.
    if (folder > 0 && folder < sizeof windows) {
        ReportText log(facilities.logPath, sizeof facilities.logPath);
        log.Add(windows).Add("/MLK_LOG.txt");
        if (log.cut())
            facilities.logPath[0] = '\0';
    }
}

void ReleaseCrashFacilities(CrashFacilities& facilities) {
    // writeDump points into this library, so it must not be called from here on; the reset below
    // clears it.
    if (facilities.debugHelp)
        FreeLibrary(facilities.debugHelp);
    facilities = CrashFacilities{};
}

} // namespace morlenk
