// Keys as people write them on the command line (HKLM\..., HKEY_CURRENT_USER\...),
// and reading what an open key holds.
#pragma once

#include <platform/registry.h>

#include <string>
#include <vector>

namespace regtool {

struct KeyName {
    HKEY root = nullptr;
    std::string rootName; // the long form
    std::string path;     // below the root, "" for the root itself
    std::string Full() const { return path.empty() ? rootName : rootName + "\\" + path; }
};

// "HKLM\Software\X", "HKEY_CURRENT_USER", ... in any letter case, trailing
// backslashes dropped; false for an unknown root.
bool ParseKey(const std::string& text, KeyName* out);

struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Every value of an open key, in the registry's order.
LSTATUS ReadValues(HKEY key, std::vector<Value>* out);
// The names of its subkeys, in the registry's order.
LSTATUS ReadSubkeys(HKEY key, std::vector<std::string>* out);

} // namespace regtool
