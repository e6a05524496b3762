// The registry's C entry points: each runs its operation inside the boundary
// guard and traces it on the registry channel.
#include "registry/operations.h"

#include <platform/boundary.h>
#include <platform/trace.h>

namespace {

using namespace platform::registry;

// Stands in for a null name in trace lines only, because passing a null pointer to %s is undefined
// behaviour. The operations still get the caller's original pointer, so null and empty names stay
// distinct for them.
const char* Text(LPCSTR text) {
    return text ? text : "(null)";
}

} // namespace

// The unnamed parameters, the reserved DWORD and the security attributes, are accepted to match
// the Windows signature and then dropped: CreateKey never sees them, so no value passed there
// changes the result.
PLATFORM_API LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR lpClass,
                                     DWORD dwOptions, REGSAM samDesired,
                                     const LPSECURITY_ATTRIBUTES, PHKEY phkResult,
                                     LPDWORD lpdwDisposition) {
    // The result is kept rather than returned at once so that the trace below can report the final
    // status.
    LSTATUS status = platform::RegistryEntry([&] {
        return CreateKey(hKey, lpSubKey, lpClass, dwOptions, samDesired, phkResult,
                         lpdwDisposition);
    });
    // The casts make each argument match its format, since varargs do no conversion and the width
    // of DWORD and LSTATUS depends on the platform's typedefs. An access mask of 0x20019 with
    // status 5 ends the line with "access 0x20019 = 5". The handle printed is the parent passed
    // in, not the one stored through phkResult.
    PLATFORM_TRACE(registry, "RegCreateKeyExA %p \"%s\" access %#lx = %ld",
                   static_cast<void*>(hKey), Text(lpSubKey), static_cast<unsigned long>(samDesired),
                   static_cast<long>(status));
    return status;
}

// The unnamed DWORD is the options argument of the Windows signature; it is not forwarded, so open
// options have no effect here.
PLATFORM_API LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired,
                                   PHKEY phkResult) {
    LSTATUS status =
        platform::RegistryEntry([&] { return OpenKey(hKey, lpSubKey, samDesired, phkResult); });
    PLATFORM_TRACE(registry, "RegOpenKeyExA %p \"%s\" access %#lx = %ld", static_cast<void*>(hKey),
                   Text(lpSubKey), static_cast<unsigned long>(samDesired),
                   static_cast<long>(status));
    return status;
}

// Hands back the guarded status directly and writes no trace line, so the trace shows opens and
// creates without their closes.
PLATFORM_API LSTATUS RegCloseKey(HKEY hKey) {
    return platform::RegistryEntry([&] { return CloseKey(hKey); });
}

PLATFORM_API LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved,
                                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    LSTATUS status = platform::RegistryEntry(
        [&] { return QueryValue(hKey, lpValueName, lpReserved, lpType, lpData, lpcbData); });
    // Leaves out type, size and data, so a value's contents stay out of the trace.
    PLATFORM_TRACE(registry, "RegQueryValueExA %p \"%s\" = %ld", static_cast<void*>(hKey),
                   Text(lpValueName), static_cast<long>(status));
    return status;
}

PLATFORM_API LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType,
                                    const BYTE* lpData, DWORD cbData) {
    LSTATUS status = platform::RegistryEntry(
        [&] { return SetValue(hKey, lpValueName, dwType, lpData, cbData); });
    // Size is the caller's cbData as given, in bytes. Storing "abc" as REG_SZ with its terminator
    // gives "type 1 size 4"; the bytes themselves are not printed.
    PLATFORM_TRACE(registry, "RegSetValueExA %p \"%s\" type %lu size %lu = %ld",
                   static_cast<void*>(hKey), Text(lpValueName), static_cast<unsigned long>(dwType),
                   static_cast<unsigned long>(cbData), static_cast<long>(status));
    return status;
}

PLATFORM_API LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    LSTATUS status = platform::RegistryEntry([&] { return DeleteValueOf(hKey, lpValueName); });
    PLATFORM_TRACE(registry, "RegDeleteValueA %p \"%s\" = %ld", static_cast<void*>(hKey),
                   Text(lpValueName), static_cast<long>(status));
    return status;
}

PLATFORM_API LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    LSTATUS status = platform::RegistryEntry([&] { return DeleteKeyAt(hKey, lpSubKey); });
    PLATFORM_TRACE(registry, "RegDeleteKeyA %p \"%s\" = %ld", static_cast<void*>(hKey),
                   Text(lpSubKey), static_cast<long>(status));
    return status;
}

// A null lpSubKey reaches DeleteTreeAt unchanged and appears as "(null)" in the trace.
PLATFORM_API LSTATUS RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) {
    LSTATUS status = platform::RegistryEntry([&] { return DeleteTreeAt(hKey, lpSubKey); });
    PLATFORM_TRACE(registry, "RegDeleteTreeA %p \"%s\" = %ld", static_cast<void*>(hKey),
                   Text(lpSubKey), static_cast<long>(status));
    return status;
}

// Untraced, like the other enumeration and info calls below. Unlike create, open and set, it
// forwards lpReserved to the operation.
PLATFORM_API LSTATUS RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName,
                                   LPDWORD lpReserved, LPSTR lpClass, LPDWORD lpcchClass,
                                   PFILETIME lpftLastWriteTime) {
    return platform::RegistryEntry([&] {
        return EnumKey(hKey, dwIndex, lpName, lpcchName, lpReserved, lpClass, lpcchClass,
                       lpftLastWriteTime);
    });
}

PLATFORM_API LSTATUS RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName,
                                   LPDWORD lpcchValueName, LPDWORD lpReserved, LPDWORD lpType,
                                   LPBYTE lpData, LPDWORD lpcbData) {
    return platform::RegistryEntry([&] {
        return EnumValue(hKey, dwIndex, lpValueName, lpcchValueName, lpReserved, lpType, lpData,
                         lpcbData);
    });
}

PLATFORM_API LSTATUS RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass,
                                      LPDWORD lpReserved, LPDWORD lpcSubKeys,
                                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                      LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen,
                                      LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                                      PFILETIME lpftLastWriteTime) {
    // Nine neighbouring arguments share the type LPDWORD, so the compiler would accept two of them
    // swapped; keep this order in step with QueryInfo.
    return platform::RegistryEntry([&] {
        return QueryInfo(hKey, lpClass, lpcchClass, lpReserved, lpcSubKeys, lpcbMaxSubKeyLen,
                         lpcbMaxClassLen, lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen,
                         lpcbSecurityDescriptor, lpftLastWriteTime);
    });
}
