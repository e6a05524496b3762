// Kernel services: errors, handles, events, threads, file mappings, modules,
// time, version, code pages, debug output and interlocked arithmetic.
#pragma once

#include <platform/errors.h>
#include <platform/types.h>

// ---- waits and access rights ----
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
// Shares its range with real exit codes: a thread that itself returns 259 looks as if it were
// still running to a caller that polls GetExitCodeThread. Wait on the handle to tell the two
// apart.
#define STILL_ACTIVE 259u

#define DELETE 0x00010000u
#define READ_CONTROL 0x00020000u
#define SYNCHRONIZE 0x00100000u
#define STANDARD_RIGHTS_REQUIRED 0x000F0000u
#define EVENT_MODIFY_STATE 0x0002u
// Equals STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3, which includes EVENT_MODIFY_STATE.
#define EVENT_ALL_ACCESS 0x001F0003u

// ---- file mappings ----
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
#define FILE_MAP_COPY 0x0001u
#define FILE_MAP_WRITE 0x0002u
#define FILE_MAP_READ 0x0004u
// Contains the copy, write and read bits together (0x1F & 0x7 is 0x7), so a test for FILE_MAP_COPY
// alone also matches full access.
#define FILE_MAP_ALL_ACCESS 0x000F001Fu

// ---- threads ----
#define CREATE_SUSPENDED 0x00000004u
#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
// Zero and negative numbers are valid priorities, so failure needs a value far outside -15 to 15.
#define THREAD_PRIORITY_ERROR_RETURN MAXLONG

typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);

// ---- modules ----
#define DLL_PROCESS_DETACH 0u
#define DLL_PROCESS_ATTACH 1u
#define DLL_THREAD_ATTACH 2u
#define DLL_THREAD_DETACH 3u

// The entry point a module may export under the name "DllMain".
typedef BOOL (*DLLMAIN_PROC)(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved);

// ---- version ----
#define VER_PLATFORM_WIN32s 0u
#define VER_PLATFORM_WIN32_WINDOWS 1u
#define VER_PLATFORM_WIN32_NT 2u
#define VER_NT_WORKSTATION 0x01u

typedef struct _OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
} OSVERSIONINFOA, *POSVERSIONINFOA, *LPOSVERSIONINFOA;

// Begins with the same six fields as OSVERSIONINFOA, so its address can be cast and passed to
// GetVersionExA. dwOSVersionInfoSize tells the two apart: 148 bytes for the short form, 156 for
// this one. Keep the common fields in step.
typedef struct _OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
} OSVERSIONINFOEXA, *POSVERSIONINFOEXA, *LPOSVERSIONINFOEXA;

// ---- code pages ----
#define CP_ACP 0u
// The values 0 to 3 select a configured code page and are not code page numbers themselves; GetACP
// and GetOEMCP answer the numbers.
#define CP_OEMCP 1u
#define CP_MACCP 2u
#define CP_THREAD_ACP 3u
#define CP_UTF8 65001u
#define MB_PRECOMPOSED 0x00000001u
#define MB_ERR_INVALID_CHARS 0x00000008u
#define WC_ERR_INVALID_CHARS 0x00000080u
#define WC_NO_BEST_FIT_CHARS 0x00000400u

// ---- errors ----
PLATFORM_API DWORD GetLastError(void);
// The value belongs to the calling thread, and later calls may overwrite it, so read it right
// after a failure. ValueAtBoundary uses this to report an exception it has caught.
PLATFORM_API void SetLastError(DWORD dwErrCode);

// ---- handles and waits ----
PLATFORM_API BOOL CloseHandle(HANDLE hObject);
// Success is WAIT_OBJECT_0, which is zero, so compare the result by name and do not test it as a
// truth value. A timeout of 0 only polls. A successful wait on an auto-reset event also resets it.
PLATFORM_API DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
PLATFORM_API void Sleep(DWORD dwMilliseconds);

// ---- events ----
PLATFORM_API HANDLE CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                 BOOL bInitialState, LPCSTR lpName);
PLATFORM_API HANDLE OpenEventA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
PLATFORM_API BOOL SetEvent(HANDLE hEvent);
PLATFORM_API BOOL ResetEvent(HANDLE hEvent);

// ---- threads ----
PLATFORM_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                                 LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                                 DWORD dwCreationFlags, LPDWORD lpThreadId);
PLATFORM_API BOOL SetThreadPriority(HANDLE hThread, int nPriority);
PLATFORM_API int GetThreadPriority(HANDLE hThread);
PLATFORM_API HANDLE GetCurrentThread(void);
PLATFORM_API DWORD GetCurrentThreadId(void);
PLATFORM_API HANDLE GetCurrentProcess(void);
PLATFORM_API DWORD GetCurrentProcessId(void);
PLATFORM_API BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);

// ---- file mappings (only those backed by the paging file) ----
PLATFORM_API HANDLE CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES lpAttributes,
                                       DWORD flProtect, DWORD dwMaximumSizeHigh,
                                       DWORD dwMaximumSizeLow, LPCSTR lpName);
PLATFORM_API HANDLE OpenFileMappingA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
// The offset is split into halves: high 1 and low 0x40000000 mean 5 GiB. A size of 0 maps from the
// offset to the end of the mapping.
PLATFORM_API LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess,
                                  DWORD dwFileOffsetHigh, DWORD dwFileOffsetLow,
                                  SIZE_T dwNumberOfBytesToMap);
// Takes the view's base address, not the mapping handle. CloseHandle on the mapping does not unmap
// its views, so both calls are needed.
PLATFORM_API BOOL UnmapViewOfFile(LPCVOID lpBaseAddress);

// ---- modules ----
PLATFORM_API HMODULE LoadLibraryA(LPCSTR lpLibFileName);
// Balances one LoadLibraryA. After the last one, function pointers obtained from the module must
// no longer be called.
PLATFORM_API BOOL FreeLibrary(HMODULE hLibModule);
// Cast the result to the function's exact type, as with MINIDUMP_WRITE_DUMP_PROC, after checking
// it for null; the compiler cannot check the signature.
PLATFORM_API FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
PLATFORM_API HMODULE GetModuleHandleA(LPCSTR lpModuleName);
PLATFORM_API DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
// The platform never tells modules of threads that start or end, so this only
// checks the handle.
PLATFORM_API BOOL DisableThreadLibraryCalls(HMODULE hLibModule);

// ---- time and version ----
PLATFORM_API DWORD GetTickCount(void);
// The caller fills in dwOSVersionInfoSize before the call, as it says how much room the structure
// has.
PLATFORM_API BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);

// ---- code pages ----
PLATFORM_API int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr,
                                     int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar);
// With cchWideChar -1 the terminator is converted and counted: "ab" gives 3, while a length of 2
// gives 2 and no terminator. With cbMultiByte 0 nothing is written and the needed size is
// returned.
PLATFORM_API int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr,
                                     int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                     LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar);
PLATFORM_API UINT GetACP(void);
PLATFORM_API UINT GetOEMCP(void);

// ---- debug output and the Windows directory ----
PLATFORM_API void OutputDebugStringA(LPCSTR lpOutputString);
PLATFORM_API UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);
PLATFORM_API UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize);

// ---- interlocked arithmetic ----
PLATFORM_API LONG InterlockedIncrement(LONG volatile* Addend);
PLATFORM_API LONG InterlockedDecrement(LONG volatile* Addend);
PLATFORM_API LONG InterlockedExchange(LONG volatile* Target, LONG Value);
// The new value comes before the expected one. The old value is returned, so the exchange took
// place exactly when the result equals Comperand.
PLATFORM_API LONG InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange,
                                             LONG Comperand);
