// Files by handle, over file descriptors kept outside the handle table so
// that a fault report can open, write and close them (see direct_handles.h).
#include "kernel/direct_handles.h"
#include "kernel/named_objects.h"

#include <platform/boundary.h>
#include <platform/errors.h>
#include <platform/fileapi.h>
#include <platform/kernel.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

using namespace platform::kernel;

namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t kUnixEpoch = 116444736000000000ull;

// The file calls' own readings of a few error numbers, then the common ones.
DWORD ErrorOf(int error) {
    // EEXIST is what CreateFileA's exclusive creation gets when the name is taken, and EISDIR is
    // what opening a directory for writing gives.
    switch (error) {
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EFAULT:
        return ERROR_NOACCESS;
    default:
        return ErrorFromErrno(error);
    }
}

// Gives -1 with the last error already set when the handle names no file, so callers need only
// return their failure value.
int FileOf(HANDLE handle) {
    uintptr_t fd = 0;
    if (!LookupDirectHandle(handle, DirectKind::File, &fd)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    return int(fd);
}

// A read's or write's start: nothing moved yet, and the file descriptor.
int StartTransfer(HANDLE handle, LPDWORD moved) {
    // Cleared before the handle is looked up, so a call with a bad handle still reports 0 bytes
    // moved.
    if (moved)
        *moved = 0;
    return FileOf(handle);
}

// The zone's offset from UTC, taken once when the platform library loads
// (computing it later may take the C library's time-zone lock).
const long g_zoneOffset = [] {
    // POSIX does not require localtime_r to read the zone settings itself, so they are loaded
    // first.
    tzset();
    time_t now = time(nullptr);
    tm local{};
    // Seconds east of UTC: 3600 for one hour ahead, negative to the west. A daylight-saving change
    // while the process runs is not followed.
    return localtime_r(&now, &local) ? local.tm_gmtoff : 0L;
}();

FILETIME FromUnix(const timespec& when) {
    // Unsigned wraparound makes times before 1970 come out right: a tv_sec of -1 takes 10000000
    // ticks off the epoch. Nanoseconds below 100 are dropped.
    uint64_t ticks =
        kUnixEpoch + uint64_t(when.tv_sec) * 10000000ull + uint64_t(when.tv_nsec) / 100;
    return FILETIME{DWORD(ticks), DWORD(ticks >> 32)};
}

uint64_t Ticks(const FILETIME& time) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

} // namespace

// The unnamed parameters have no effect here: sharing mode, security attributes, flags and
// template file are accepted and ignored.
PLATFORM_API HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD,
                                LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition, DWORD, HANDLE) {
    return platform::ValueAtBoundary<HANDLE>(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
        if (!lpFileName || !*lpFileName) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        bool reading = dwDesiredAccess & GENERIC_READ;
        bool writing = dwDesiredAccess & (GENERIC_WRITE | FILE_APPEND_DATA);
        // With neither right asked for, the file is opened for reading, which is enough for
        // GetFileTime. O_CLOEXEC keeps the descriptor out of programs started by exec.
        int flags = O_CLOEXEC | (reading && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY);
        // Append access alone makes the kernel put every write at the current end of the file;
        // with GENERIC_WRITE as well, writes go to the file position.
        if ((dwDesiredAccess & FILE_APPEND_DATA) && !(dwDesiredAccess & GENERIC_WRITE))
            flags |= O_APPEND;
        switch (dwCreationDisposition) {
        case CREATE_NEW:
            // O_EXCL makes the check and the creation one step, so of two callers racing for a
            // name only one succeeds.
            flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
            break;
        case CREATE_ALWAYS:
            // Made anew with its owner-only mode, whatever was there before.
            if (unlink(lpFileName) != 0 && errno != ENOENT) {
                SetLastError(ErrorOf(errno));
                return INVALID_HANDLE_VALUE;
            }
            // If another process makes the name again after the unlink, the open fails with
            // ERROR_FILE_EXISTS instead of taking over that file.
            flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
            break;
        case OPEN_EXISTING:
            break;
        case OPEN_ALWAYS:
            // Without O_EXCL or O_TRUNC, a file already there is opened with its contents kept.
            flags |= O_CREAT;
            break;
        case TRUNCATE_EXISTING:
            flags |= O_TRUNC;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        // The mode counts only when the file is created. Until release() below, each early return
        // closes the descriptor through UniqueFd.
        platform::UniqueFd fd(open(lpFileName, flags, 0600));
        if (!fd) {
            SetLastError(ErrorOf(errno));
            return INVALID_HANDLE_VALUE;
        }
        struct stat status {};
        // Opening a directory for reading succeeds, so it has to be turned away here, with the
        // same error ErrorOf gives for EISDIR.
        if (fstat(fd.get(), &status) == 0 && S_ISDIR(status.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        HANDLE handle = InsertDirectHandle(DirectKind::File, uintptr_t(fd.get()));
        if (!handle) {
            SetLastError(ERROR_TOO_MANY_OPEN_FILES);
            return INVALID_HANDLE_VALUE;
        }
        fd.release();                // the handle owns it now
        SetLastError(ERROR_SUCCESS); // whether an older file was there is not told
        return handle;
    });
}

PLATFORM_API BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                            LPDWORD lpNumberOfBytesWritten, LPVOID) {
    return platform::ValueAtBoundary<BOOL>(FALSE, [&]() -> BOOL {
        int fd = StartTransfer(hFile, lpNumberOfBytesWritten);
        if (fd < 0)
            return FALSE;
        auto* bytes = static_cast<const uint8_t*>(lpBuffer);
        DWORD done = 0;
        // One write may take only part of the data: if 4 of 10 bytes go, the next round sends 6
        // from offset 4. A request for 0 bytes skips the loop and succeeds.
        while (done < nNumberOfBytesToWrite) {
            ssize_t wrote = write(fd, bytes + done, nNumberOfBytesToWrite - done);
            if (wrote < 0 && errno == EINTR)
                continue;
            // A write that returns 0 sets no errno, so it is reported as a full disk; retrying it
            // could loop forever.
            if (wrote <= 0) {
                SetLastError(ErrorOf(wrote < 0 ? errno : ENOSPC));
                // Bytes written before the error stay in the file, so the caller is told how many.
                if (lpNumberOfBytesWritten)
                    *lpNumberOfBytesWritten = done;
                return FALSE;
            }
            done += DWORD(wrote);
        }
        if (lpNumberOfBytesWritten)
            *lpNumberOfBytesWritten = done;
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    });
}

PLATFORM_API BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                           LPDWORD lpNumberOfBytesRead, LPVOID) {
    return platform::ValueAtBoundary<BOOL>(FALSE, [&]() -> BOOL {
        int fd = StartTransfer(hFile, lpNumberOfBytesRead);
        if (fd < 0)
            return FALSE;
        // Unlike WriteFile, one successful read is enough: a short count is a success, and the end
        // of the file is a success with 0 bytes.
        ssize_t got;
        do
            got = read(fd, lpBuffer, nNumberOfBytesToRead);
        while (got < 0 && errno == EINTR);
        if (got < 0) {
            SetLastError(ErrorOf(errno));
            return FALSE;
        }
        if (lpNumberOfBytesRead)
            *lpNumberOfBytesRead = DWORD(got);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    });
}

PLATFORM_API BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                              LPFILETIME lpLastWriteTime) {
    return platform::ValueAtBoundary<BOOL>(FALSE, [&]() -> BOOL {
        int fd = FileOf(hFile);
        if (fd < 0)
            return FALSE;
        struct stat status {};
        if (fstat(fd, &status) != 0) {
            SetLastError(ErrorOf(errno));
            return FALSE;
        }
        // The file systems keep no creation time that fstat tells; the status change stands in.
        if (lpCreationTime)
            *lpCreationTime = FromUnix(status.st_ctim);
        if (lpLastAccessTime)
            *lpLastAccessTime = FromUnix(status.st_atim);
        if (lpLastWriteTime)
            *lpLastWriteTime = FromUnix(status.st_mtim);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    });
}

PLATFORM_API BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime) {
    return platform::ValueAtBoundary<BOOL>(FALSE, [&]() -> BOOL {
        if (!lpFileTime || !lpLocalFileTime) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // A negative offset works through unsigned wraparound: -18000 seconds takes 180000000000
        // ticks, five hours, off the time.
        uint64_t ticks = Ticks(*lpFileTime) + uint64_t(int64_t(g_zoneOffset) * 10000000);
        *lpLocalFileTime = FILETIME{DWORD(ticks), DWORD(ticks >> 32)};
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    });
}

PLATFORM_API BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
    return platform::ValueAtBoundary<BOOL>(FALSE, [&]() -> BOOL {
        // Refusing the top bit keeps the year at or below 30828, which fits wYear.
        if (!lpFileTime || !lpSystemTime || (lpFileTime->dwHighDateTime & 0x80000000u)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        uint64_t ticks = Ticks(*lpFileTime);
        uint64_t seconds = ticks / 10000000;
        // Negative for dates before 1970: 0 ticks gives -134774, which is 1601-01-01.
        int64_t days = int64_t(seconds / 86400) - 134774; // days from 1970-01-01
        uint64_t daySeconds = seconds % 86400;
        // Civil date from a day count (proleptic Gregorian calendar).
        int64_t shifted = days + 719468;
        // Days are now counted from 0000-03-01, so a leap day falls at the end of its year. An era
        // is 400 years, always 146097 days. For 1970-01-01, shifted is 719468, era 4 and dayOfEra
        // 135080.
        int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
        int64_t dayOfEra = shifted - era * 146097;
        // Leap days are taken out before dividing by 365: (135080 - 92 + 3 - 0) / 365 gives year
        // 369 of the era.
        int64_t yearOfEra =
            (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
        int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
        // March to July have 153 days, and that pattern of five months repeats. Day 306 gives
        // index 10, and the next line gives day 1.
        int64_t monthIndex = (5 * dayOfYear + 2) / 153;
        int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
        // Index 0 is March, so 10 and 11 are January and February, which belong to the next
        // calendar year; hence the 1 added below: 369 + 1600 + 1 = 1970.
        int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
        int64_t year = yearOfEra + era * 400 + (month <= 2);
        SYSTEMTIME& out = *lpSystemTime;
        out.wYear = WORD(year);
        out.wMonth = WORD(month);
        // The remainder can be as low as -6, so 11 (4 + 7) keeps the sum positive: day -1 gives 10
        // % 7 = 3, a Wednesday.
        out.wDayOfWeek = WORD(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday (4)
        out.wDay = WORD(day);
        out.wHour = WORD(daySeconds / 3600);
        out.wMinute = WORD(daySeconds / 60 % 60);
        out.wSecond = WORD(daySeconds % 60);
        out.wMilliseconds = WORD(ticks / 10000 % 1000);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    });
}
