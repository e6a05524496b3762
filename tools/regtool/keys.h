// Keys as people write them on the command line (HKLM\..., HKEY_CURRENT_USER\...),
// the key a command's operand names, and reading what an open key holds.
#pragma once

#include <tools/command_line.h>

#include <platform/boundary.h>
#include <platform/registry.h>

#include <optional>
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

// The key an operand names (usage error for an unknown root), and that key
// opened with `access` (failure for a key that cannot be opened). nullopt, or
// the exit code after the error was reported.
std::optional<int> NameKey(const tools::CommandLine& cli, const std::string& text, KeyName* name);
std::optional<int> OpenKey(const tools::CommandLine& cli, const std::string& text, REGSAM access,
                           KeyName* name, platform::UniqueKey* key);

} // namespace regtool
