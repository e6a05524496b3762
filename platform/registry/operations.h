// The registry's operations, one per entry point, answering the system error
// codes the entry points return. Each takes the registry lock itself.
#pragma once

#include <platform/registry.h>

namespace platform::registry {

// A null or empty subkey opens another handle to the parent's own key.
LSTATUS OpenKey(HKEY parent, LPCSTR subkey, REGSAM desired, PHKEY result);
// disposition may be null; it is written on success alone.
LSTATUS CreateKey(HKEY parent, LPCSTR subkey, LPCSTR className, DWORD options, REGSAM desired,
                  PHKEY result, LPDWORD disposition);
LSTATUS CloseKey(HKEY key);
// With null data it reports the size and succeeds.
LSTATUS QueryValue(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                   LPDWORD size);
LSTATUS SetValue(HKEY key, LPCSTR name, DWORD type, const BYTE* data, DWORD size);
LSTATUS DeleteValueOf(HKEY key, LPCSTR name);
// Refuses a key that still has subkeys.
LSTATUS DeleteKeyAt(HKEY parent, LPCSTR subkey);
// Without a subkey the key is emptied but stays.
LSTATUS DeleteTreeAt(HKEY parent, LPCSTR subkey);
// An index past the last subkey gives ERROR_NO_MORE_ITEMS.
LSTATUS EnumKey(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                LPSTR className, LPDWORD classSize, PFILETIME written);
// On ERROR_MORE_DATA for the data, *size holds the bytes needed.
LSTATUS EnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                  LPDWORD type, LPBYTE data, LPDWORD size);
// Null output pointers are skipped, so callers ask for just the figures they want.
LSTATUS QueryInfo(HKEY key, LPSTR className, LPDWORD classSize, LPDWORD reserved, LPDWORD subkeys,
                  LPDWORD maxSubkeyName, LPDWORD maxClass, LPDWORD values, LPDWORD maxValueName,
                  LPDWORD maxValueData, LPDWORD securitySize, PFILETIME written);

} // namespace platform::registry
