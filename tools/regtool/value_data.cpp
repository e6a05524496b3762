/*
 * Turns raw registry data into text for display, and words from the command line into data. For
 * display the type chooses the form, but a number is decoded only if the data has exactly the size
 * of its type; otherwise the bytes are shown in hex, so odd data is still visible. The two parsers
 * report bad input by returning false and leave their output as it was.
 */
#include "value_data.h"

#include <tools/numbers.h>

#include <cctype>
#include <cstdio>
#include <optional>

namespace regtool {
namespace {

// The bytes 61 00 62 00 00 give "a" and "b". Whatever follows the empty string is ignored, and a
// last string without its NUL is still kept.
std::vector<std::string> SplitMulti(const std::vector<BYTE>& data) {
    std::vector<std::string> strings;
    std::string current;
    for (BYTE byte : data) {
        if (byte != 0) {
            current += char(byte);
            continue;
        }
        if (current.empty())
            break; // the empty string that ends the list
        strings.push_back(current);
        current.clear();
    }
    if (!current.empty())
        strings.push_back(current);
    return strings;
}

std::string Hex(const std::vector<BYTE>& data) {
    std::string text;
    // Exactly enough for a blank, two digits and the terminating NUL.
    char byte[4];
    for (size_t i = 0; i < data.size(); ++i) {
        snprintf(byte, sizeof byte, i ? " %02x" : "%02x", data[i]);
        text += byte;
    }
    return text;
}

} // namespace

const char* TypeName(DWORD type) {
    switch (type) {
    case REG_NONE:
        return "REG_NONE";
    case REG_SZ:
        return "REG_SZ";
    case REG_EXPAND_SZ:
        return "REG_EXPAND_SZ";
    case REG_BINARY:
        return "REG_BINARY";
    case REG_DWORD:
        return "REG_DWORD";
    case REG_DWORD_BIG_ENDIAN:
        return "REG_DWORD_BIG_ENDIAN";
    case REG_LINK:
        return "REG_LINK";
    case REG_MULTI_SZ:
        return "REG_MULTI_SZ";
    case REG_QWORD:
        return "REG_QWORD";
    default:
        return "REG_UNKNOWN";
    }
}

std::string Readable(DWORD type, const std::vector<BYTE>& data, const char* separator) {
    char number[64];
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        std::string text(data.begin(), data.end());
        // Shows the text up to the first NUL. Without one, find gives npos and substr keeps
        // everything.
        return text.substr(0, text.find('\0'));
    }
    case REG_MULTI_SZ: {
        std::string text;
        // SplitMulti returns no empty strings, so an empty text can only mean that this is the
        // first item, which gets no separator.
        for (const std::string& item : SplitMulti(data))
            text += (text.empty() ? "" : separator) + item;
        return text;
    }
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN:
        if (data.size() == 4) {
            // The two types differ only in byte order: 01 00 00 00 is 1 as REG_DWORD and 16777216
            // as REG_DWORD_BIG_ENDIAN.
            unsigned value = type == REG_DWORD
                                 ? unsigned(data[0]) | unsigned(data[1]) << 8 |
                                       unsigned(data[2]) << 16 | unsigned(data[3]) << 24
                                 : unsigned(data[3]) | unsigned(data[2]) << 8 |
                                       unsigned(data[1]) << 16 | unsigned(data[0]) << 24;
            snprintf(number, sizeof number, "%u (0x%08x)", value, value);
            return number;
        }
        break;
    case REG_QWORD:
        if (data.size() == 8) {
            unsigned long long value = 0;
            // Runs from the last byte to the first because the highest byte is stored last.
            for (int i = 7; i >= 0; --i)
                value = value << 8 | data[size_t(i)];
            snprintf(number, sizeof number, "%llu (0x%016llx)", value, value);
            return number;
        }
        break;
    default:
        break;
    }
    return Hex(data);
}

bool ParseDword(const std::string& text, DWORD* out) {
    std::optional<unsigned long long> value = tools::ParseNumber(text, 0, 0xFFFFFFFFull);
    if (value)
        *out = DWORD(*value);
    return value.has_value();
}

// Digits are collected from all arguments before they are paired, so a pair may span a separator
// or an argument: "1" "2" gives the one byte 12. No digits at all is valid and adds nothing. Bytes
// are appended; *out is not cleared.
bool ParseHexBytes(const std::vector<std::string>& args, size_t first, std::vector<BYTE>* out) {
    std::string digits;
    for (size_t i = first; i < args.size(); ++i)
        for (char c : args[i]) {
            if (c == ' ' || c == ',' || c == ':')
                continue;
            if (!isxdigit((unsigned char)c))
                return false;
            digits += c;
        }
    if (digits.size() % 2)
        return false;
    // Each piece is two checked hex digits, so stoul cannot throw and the result fits a byte.
    for (size_t i = 0; i < digits.size(); i += 2)
        out->push_back(BYTE(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return true;
}

} // namespace regtool
