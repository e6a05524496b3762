// The tick count and the system version that the root's configuration poses.
#include <platform/boundary.h>
#include <platform/config.h>
#include <platform/kernel.h>

#include <time.h>

#include <cstring>

// Milliseconds on a clock that keeps counting while the machine sleeps. The sum is built in 64
// bits and then cut to 32, so the result wraps to zero about every 49.7 days; 2 s and 345678901 ns
// give 2345.
PLATFORM_API DWORD GetTickCount(void) {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return DWORD(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

PLATFORM_API BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation) {
    return platform::ValueAtBoundary<BOOL>(FALSE, [&]() -> BOOL {
        using namespace platform;
        if (!lpVersionInformation) {
            SetLastError(ERROR_NOACCESS);
            return FALSE;
        }
        // The caller tells by this field which structure it passed, so it must be set before the
        // call, and nothing is written until it matches a known size.
        DWORD size = lpVersionInformation->dwOSVersionInfoSize;
        bool nt = config::Text("version.platform", "nt") != "windows";
        bool extended = size == sizeof(OSVERSIONINFOEXA);
        // The 95/98/Me family knows only the basic structure.
        if ((size != sizeof(OSVERSIONINFOA) && !extended) || (extended && !nt)) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        // Without settings, nt reports 6.1.7601 and windows 4.10.2222, which the packing below
        // turns into 0x040A08AE.
        DWORD major = DWORD(config::Number("version.major", nt ? 6 : 4));
        DWORD minor = DWORD(config::Number("version.minor", nt ? 1 : 10));
        DWORD build = DWORD(config::Number("version.build", nt ? 7601 : 2222));
        std::string csd = config::Text("version.csd", nt ? "Service Pack 1" : " A ");

        OSVERSIONINFOA& info = *lpVersionInformation;
        info.dwMajorVersion = major;
        info.dwMinorVersion = minor;
        // The 95 family carries the version in the build number's high word.
        info.dwBuildNumber =
            nt ? build : ((major & 0xFF) << 24) | ((minor & 0xFF) << 16) | (build & 0xFFFF);
        info.dwPlatformId = nt ? VER_PLATFORM_WIN32_NT : VER_PLATFORM_WIN32_WINDOWS;
        memset(info.szCSDVersion, 0, sizeof info.szCSDVersion);
        // At most one byte less than the zeroed array is copied, so a longer text is cut and still
        // ends in a NUL.
        strncpy(info.szCSDVersion, csd.c_str(), sizeof info.szCSDVersion - 1);
        if (extended) {
            // The extended structure begins with the basic one's fields, so the values set above
            // stay in place.
            auto& ex = *reinterpret_cast<OSVERSIONINFOEXA*>(lpVersionInformation);
            ex.wServicePackMajor = WORD(config::Number("version.sp_major", 1));
            ex.wServicePackMinor = WORD(config::Number("version.sp_minor", 0));
            ex.wSuiteMask = 0x0100; // VER_SUITE_SINGLEUSERTS
            ex.wProductType = VER_NT_WORKSTATION;
            ex.wReserved = 0;
        }
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    });
}
