// The REGEDIT4 text format: what export writes and import reads.
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Example]
//   @="the default value"
//   "Text"="with \"quotes\" and \\ backslashes"
//   "Count"=dword:0000001f
//   "Bytes"=hex:01,02,ff
//   "Path"=hex(2):25,54,45,4d,50,25,00
//   "Gone"=-
//
//   [-HKEY_CURRENT_USER\Software\Obsolete]
//
// Strings are written as text only when the text round-trips (one
// terminating NUL, no other NUL, no line break); any other value is written
// as hex(type) bytes, so export followed by import restores every byte.
#pragma once

#include <platform/registry.h>

#include <string>
#include <string_view>
#include <vector>

namespace regtool {

struct RegValue {
    std::string name; // "" is the default value
    bool remove = false;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct RegKeyBlock {
    std::string path; // as written between the brackets
    bool remove = false;
    std::vector<RegValue> values;
    int line = 0;
};

struct RegFile {
    std::vector<RegKeyBlock> keys;
    std::string error; // "" when the text parsed; else why, with its line
};

// Parses a whole file; nothing is applied, so a bad file changes nothing.
RegFile ParseRegFile(std::string_view text);

inline constexpr const char* kRegFileHeader = "REGEDIT4";

// One value as the lines of a REGEDIT4 file, ending in a newline.
std::string FormatValue(const std::string& name, DWORD type, const std::vector<BYTE>& data);

} // namespace regtool
