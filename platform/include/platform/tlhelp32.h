// Snapshots of the process's modules (the loaded objects), walked one entry
// at a time. Taking, walking and closing a snapshot is safe after a processor
// fault: the snapshot's memory is mapped for it, and no lock is taken that the
// faulting thread may hold.
#pragma once

#include <platform/types.h>

#define TH32CS_SNAPMODULE 0x00000008u
#define TH32CS_SNAPMODULE32 0x00000010u
#define MAX_MODULE_NAME32 255

typedef struct tagMODULEENTRY32 {
    DWORD dwSize;
    DWORD th32ModuleID;
    DWORD th32ProcessID;
    DWORD GlblcntUsage;
    DWORD ProccntUsage;
    BYTE* modBaseAddr;
    DWORD modBaseSize;
    HMODULE hModule;
    char szModule[MAX_MODULE_NAME32 + 1];
    char szExePath[MAX_PATH];
} MODULEENTRY32, *PMODULEENTRY32, *LPMODULEENTRY32;

// Only modules (TH32CS_SNAPMODULE) of the current process (0 or its id).
// Closed with CloseHandle.
PLATFORM_API HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID);
PLATFORM_API BOOL Module32First(HANDLE hSnapshot, LPMODULEENTRY32 lpme);
PLATFORM_API BOOL Module32Next(HANDLE hSnapshot, LPMODULEENTRY32 lpme);

typedef HANDLE (*CREATE_TOOLHELP32_SNAPSHOT_PROC)(DWORD dwFlags, DWORD th32ProcessID);
typedef BOOL (*MODULE32_WALK_PROC)(HANDLE hSnapshot, LPMODULEENTRY32 lpme);
