// The debug-help module "DBGHELP.DLL": writing a minidump of the process.
// Found with LoadLibraryA and GetProcAddress; nothing links against it.
#pragma once

#include <platform/exceptions.h>
#include <platform/types.h>

typedef enum _MINIDUMP_TYPE {
    MiniDumpNormal = 0x00000000,
    MiniDumpWithDataSegs = 0x00000001,
    MiniDumpWithFullMemory = 0x00000002,
} MINIDUMP_TYPE;

#pragma pack(push, 4)
typedef struct _MINIDUMP_EXCEPTION_INFORMATION {
    DWORD ThreadId;
    PEXCEPTION_POINTERS ExceptionPointers;
    BOOL ClientPointers;
} MINIDUMP_EXCEPTION_INFORMATION, *PMINIDUMP_EXCEPTION_INFORMATION;
#pragma pack(pop)

typedef struct _MINIDUMP_USER_STREAM_INFORMATION* PMINIDUMP_USER_STREAM_INFORMATION;
typedef struct _MINIDUMP_CALLBACK_INFORMATION* PMINIDUMP_CALLBACK_INFORMATION;

// The dump holds the faulting thread (the one named in the exception
// information) with its context and stack, the module list and the system.
// Safe after a processor fault: it takes no lock and allocates nothing.
typedef BOOL (*MINIDUMP_WRITE_DUMP_PROC)(HANDLE hProcess, DWORD ProcessId, HANDLE hFile,
                                         MINIDUMP_TYPE DumpType,
                                         PMINIDUMP_EXCEPTION_INFORMATION ExceptionParam,
                                         PMINIDUMP_USER_STREAM_INFORMATION UserStreamParam,
                                         PMINIDUMP_CALLBACK_INFORMATION CallbackParam);
