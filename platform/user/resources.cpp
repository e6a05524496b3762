// Resources, found in the table that a module exports (PlatformResources).
// A resource handle is the address of its entry in that table, checked
// against the module's table before use.
#include "user/trace_text.h"

#include <platform/boundary.h>
#include <platform/kernel.h>
#include <platform/resources.h>
#include <platform/trace.h>

#include <cstdlib>
#include <strings.h>

namespace {

const PLATFORM_RESOURCE* TableOf(HMODULE module, DWORD& error) {
    if (!module)
        module = GetModuleHandleA(nullptr);
    FARPROC table = GetProcAddress(module, PLATFORM_RESOURCES_SYMBOL);
    if (!table)
        error = GetLastError() == ERROR_PROC_NOT_FOUND ? ERROR_RESOURCE_DATA_NOT_FOUND
                                                       : ERROR_INVALID_HANDLE;
    return reinterpret_cast<const PLATFORM_RESOURCE*>(table);
}

// An integer key, from MAKEINTRESOURCE or a "#123" string; -1 for a name.
long IntegerOf(LPCSTR key) {
    if (IS_INTRESOURCE(key))
        return long(LOWORD(key));
    if (key[0] != '#')
        return -1;
    char* end = nullptr;
    long value = strtol(key + 1, &end, 10);
    return end != key + 1 && !*end && value >= 0 && value <= 0xFFFF ? value : -1;
}

bool SameKey(LPCSTR entry, LPCSTR wanted) {
    long a = IntegerOf(entry);
    long b = IntegerOf(wanted);
    if (a >= 0 || b >= 0)
        return a == b;
    return strcasecmp(entry, wanted) == 0;
}

// The entry a resource handle names in a module's table, or null.
const PLATFORM_RESOURCE* EntryOf(HMODULE module, HRSRC resource) {
    DWORD error = ERROR_SUCCESS;
    const PLATFORM_RESOURCE* table = TableOf(module, error);
    for (const PLATFORM_RESOURCE* entry = table; entry && entry->type; ++entry)
        if (reinterpret_cast<HRSRC>(const_cast<PLATFORM_RESOURCE*>(entry)) == resource)
            return entry;
    return nullptr;
}

} // namespace

PLATFORM_API HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
    HRSRC result = platform::ValueAtBoundary<HRSRC>(nullptr, [&]() -> HRSRC {
        if (!lpName || !lpType) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        DWORD error = ERROR_SUCCESS;
        const PLATFORM_RESOURCE* table = TableOf(hModule, error);
        if (!table) {
            SetLastError(error);
            return nullptr;
        }
        bool typeFound = false;
        for (const PLATFORM_RESOURCE* entry = table; entry->type; ++entry) {
            if (!SameKey(entry->type, lpType))
                continue;
            typeFound = true;
            if (SameKey(entry->name, lpName)) {
                SetLastError(ERROR_SUCCESS);
                return reinterpret_cast<HRSRC>(const_cast<PLATFORM_RESOURCE*>(entry));
            }
        }
        SetLastError(typeFound ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    });
    PLATFORM_TRACE(user, "FindResourceA %p %s type %s = %p", static_cast<void*>(hModule),
                   platform::user::NameText(lpName), platform::user::NameText(lpType),
                   static_cast<void*>(result));
    return result;
}

PLATFORM_API HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo) {
    HGLOBAL result = platform::ValueAtBoundary<HGLOBAL>(nullptr, [&]() -> HGLOBAL {
        const PLATFORM_RESOURCE* entry = EntryOf(hModule, hResInfo);
        SetLastError(entry ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
        return entry ? const_cast<void*>(entry->data) : nullptr;
    });
    PLATFORM_TRACE(user, "LoadResource %p %p = %p", static_cast<void*>(hModule),
                   static_cast<void*>(hResInfo), result);
    return result;
}

// Resource data is part of the module's image, so the handle is the address.
PLATFORM_API LPVOID LockResource(HGLOBAL hResData) {
    SetLastError(ERROR_SUCCESS);
    return hResData;
}

PLATFORM_API DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo) {
    DWORD result = platform::ValueAtBoundary<DWORD>(0, [&]() -> DWORD {
        const PLATFORM_RESOURCE* entry = EntryOf(hModule, hResInfo);
        SetLastError(entry ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
        return entry ? entry->size : 0;
    });
    PLATFORM_TRACE(user, "SizeofResource %p %p = %lu", static_cast<void*>(hModule),
                   static_cast<void*>(hResInfo), static_cast<unsigned long>(result));
    return result;
}
