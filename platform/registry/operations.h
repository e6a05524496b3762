// The registry's operations, one per entry point, answering the system error
// codes the entry points return. Each takes the registry lock itself.
#pragma once

#include <platform/registry.h>

namespace platform::registry {

LSTATUS OpenKey(HKEY parent, LPCSTR subkey, REGSAM desired, PHKEY result);
LSTATUS CreateKey(HKEY parent, LPCSTR subkey, LPCSTR class_name, DWORD options, REGSAM desired,
                  PHKEY result, LPDWORD disposition);
LSTATUS CloseKey(HKEY key);
LSTATUS QueryValue(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                   LPDWORD size);
LSTATUS SetValue(HKEY key, LPCSTR name, DWORD type, const BYTE* data, DWORD size);
LSTATUS DeleteValueOf(HKEY key, LPCSTR name);
LSTATUS DeleteKeyAt(HKEY parent, LPCSTR subkey);
LSTATUS DeleteTreeAt(HKEY parent, LPCSTR subkey);
LSTATUS EnumKey(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD reserved,
                LPSTR class_name, LPDWORD class_size, PFILETIME written);
LSTATUS EnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD reserved,
                  LPDWORD type, LPBYTE data, LPDWORD size);
LSTATUS QueryInfo(HKEY key, LPSTR class_name, LPDWORD class_size, LPDWORD reserved, LPDWORD subkeys,
                  LPDWORD max_subkey_name, LPDWORD max_class, LPDWORD values,
                  LPDWORD max_value_name, LPDWORD max_value_data, LPDWORD security_size,
                  PFILETIME written);

} // namespace platform::registry
