// Value data in the words of the command line: shown by list and get, given
// to set.
#pragma once

#include <platform/registry.h>

#include <string>
#include <vector>

namespace regtool {

// "REG_SZ", "REG_DWORD", ...; "REG_UNKNOWN" for a type without a name.
const char* TypeName(DWORD type);

// Strings as text, multi-strings joined by `separator`, DWORD and QWORD values
// in decimal and hex, anything else as hex bytes.
std::string Readable(DWORD type, const std::vector<BYTE>& data, const char* separator);

// Decimal, or hex with 0x, up to 0xffffffff.
bool ParseDword(const std::string& text, DWORD* out);
// Pairs of hex digits across args[first...], optionally separated by spaces,
// commas or colons.
bool ParseHexBytes(const std::vector<std::string>& args, size_t first, std::vector<BYTE>* out);

} // namespace regtool
