/*
 * Fetches one string value in two queries, the first for its type and size, the second for the
 * data. REG_EXPAND_SZ text comes back with its variables unexpanded.
 */
#include "com/registry_text.h"

#include <platform/boundary.h>

namespace platform::com {

bool ReadRegistryString(HKEY root, const std::string& path, const char* name, std::string* text) {
    UniqueKey key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE, key.out()) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    bool ok = RegQueryValueExA(key.get(), name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
              (type == REG_SZ || type == REG_EXPAND_SZ);
    if (ok) {
        std::string value(size, '\0');
        ok = RegQueryValueExA(key.get(), name, nullptr, &type,
                              reinterpret_cast<BYTE*>(value.data()), &size) == ERROR_SUCCESS;
        value.resize(size);
        // Stored data may or may not end in a null, so trailing ones are dropped here.
        while (!value.empty() && value.back() == '\0')
            value.pop_back();
        *text = value;
    }
    return ok;
}

} // namespace platform::com
