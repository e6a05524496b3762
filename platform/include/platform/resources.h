// Resources that modules carry (dialog templates, icons, registry scripts,
// type libraries), found through the module handle.
//
// A module lists its resources in one exported table, PlatformResources, that
// the CMake function add_module_resources generates from files at build time
// (cmake/Resources.cmake). Types and names are either small integers
// (MAKEINTRESOURCEA) or strings; strings compare ignoring letter case, and a
// string "#123" names the integer 123, as resource scripts do.
#pragma once

#include <platform/errors.h>
#include <platform/types.h>

typedef struct HRSRC__* HRSRC;
typedef HANDLE HGLOBAL;

#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)

#define RT_CURSOR MAKEINTRESOURCEA(1)
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_MENU MAKEINTRESOURCEA(4)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_RCDATA MAKEINTRESOURCEA(10)
#define RT_GROUP_CURSOR MAKEINTRESOURCEA(12)
#define RT_GROUP_ICON MAKEINTRESOURCEA(14)
#define RT_VERSION MAKEINTRESOURCEA(16)
#define RT_MANIFEST MAKEINTRESOURCEA(24)

// ---- errors (values as published) ----
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L

// One entry of a module's resource table. The table ends with an entry whose
// type is null. The data stays valid while the module is loaded; a zero byte
// follows it that size does not count, so text resources can be read as
// strings.
typedef struct PLATFORM_RESOURCE {
    LPCSTR type;
    LPCSTR name;
    const void* data;
    DWORD size;
} PLATFORM_RESOURCE;

// The name under which a module exports its table.
#define PLATFORM_RESOURCES_SYMBOL "PlatformResources"

PLATFORM_API HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);
PLATFORM_API HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
PLATFORM_API LPVOID LockResource(HGLOBAL hResData);
PLATFORM_API DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
