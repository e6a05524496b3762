/*
 * Converts between registry values and REGEDIT4 text in both directions. Parsing cuts the text
 * into right-trimmed lines, demands the header, then walks on: a bracketed line opens a key block,
 * and a value line, joined with its continuation lines, is parsed and appended to the latest
 * block. Line order therefore carries meaning, and the first error throws away the blocks gathered
 * so far. Formatting handles one value at a time and picks the quoted, dword or hex form from the
 * type and the bytes.
 */
#include "regfile.h"

#include <cctype>
#include <cstdio>

namespace regtool {
namespace {

// Hex data wraps so that no line is much longer than this.
constexpr size_t kLineWidth = 76;

// Carriage returns count as blanks here, so lines ending in CR LF parse like lines ending in LF
// alone.
std::string_view TrimRight(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::string_view TrimLeft(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    return text;
}

std::string_view Trim(std::string_view text) {
    return TrimLeft(TrimRight(text));
}

// The casts matter because tolower is undefined for negative char values, which bytes above 0x7f
// can be.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower((unsigned char)text[i]) != std::tolower((unsigned char)prefix[i]))
            return false;
    return true;
}

// Returns -1 for anything that is not a digit, since 0 is a valid result.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads a hexadecimal number of at most max_digits digits; false if there is none.
bool ParseHexNumber(std::string_view text, size_t maxDigits, unsigned long long* out) {
    // The length limit is what keeps the result in range: callers pass 2 digits for a byte and 8
    // for a DWORD, so their narrowing casts lose nothing. A sign or a 0x prefix is refused as a
    // bad digit.
    if (text.empty() || text.size() > maxDigits)
        return false;
    unsigned long long value = 0;
    for (char c : text) {
        int digit = HexDigit(c);
        if (digit < 0)
            return false;
        // For "1f" this gives 1, then 1 * 16 + 15 = 31.
        value = value * 16 + unsigned(digit);
    }
    *out = value;
    return true;
}

// The inverse of ParseQuoted: each quote and backslash gets a backslash in front, so a\b is
// written as "a\\b".
std::string Quote(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

// A quoted string starting at text[*pos]; *pos ends after the closing quote.
bool ParseQuoted(std::string_view text, size_t* pos, std::string* out) {
    out->clear();
    if (*pos >= text.size() || text[*pos] != '"')
        return false;
    for (size_t i = *pos + 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            *pos = i + 1;
            return true;
        }
        // A backslash escapes only another backslash or a quote. Before any other character it
        // stands for itself, so the single backslash in "C:\temp" is kept.
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"'))
            c = text[++i];
        *out += c;
    }
    // No closing quote was found. *pos has not moved, and *out holds the text read so far.
    return false;
}

// Blank text is valid and means no bytes. Otherwise each comma must have a byte on both sides:
// "01,,02" and "01," fail because the empty token is not a number.
bool ParseHexList(std::string_view text, std::vector<BYTE>* out, std::string* error) {
    out->clear();
    text = Trim(text);
    if (text.empty())
        return true;
    for (;;) {
        size_t comma = text.find(',');
        // Without a comma, find gives npos and substr takes the whole remainder as the last token.
        std::string_view token = Trim(text.substr(0, comma));
        unsigned long long byte = 0;
        if (!ParseHexNumber(token, 2, &byte)) {
            *error = "bad hex byte \"" + std::string(token) + "\"";
            return false;
        }
        out->push_back(BYTE(byte));
        if (comma == std::string_view::npos)
            return true;
        text.remove_prefix(comma + 1);
    }
}

// Text that survives as a quoted string: one terminating NUL and nothing that
// would end the line or the string early.
bool IsPlainString(DWORD type, const std::vector<BYTE>& data) {
    // Only REG_SZ qualifies because ParseValueLine gives that type to quoted data. An expandable
    // string written this way would come back with the wrong type.
    if (type != REG_SZ || data.empty() || data.back() != 0)
        return false;
    for (size_t i = 0; i + 1 < data.size(); ++i)
        if (data[i] == 0 || data[i] == '\n' || data[i] == '\r')
            return false;
    return true;
}

// The line must not be empty, since line[0] is read unchecked; ParseRegFile passes only lines that
// start with a quote or @. On failure *value may be partly filled, and the caller drops it.
bool ParseValueLine(std::string_view line, RegValue* value, std::string* error) {
    size_t pos = 0;
    if (line[0] == '@') {
        value->name.clear();
        pos = 1;
    } else if (!ParseQuoted(line, &pos, &value->name)) {
        *error = "expected a quoted value name or @";
        return false;
    }
    std::string_view rest = TrimLeft(line.substr(pos));
    if (rest.empty() || rest[0] != '=') {
        *error = "expected = after the value name";
        return false;
    }
    rest = Trim(rest.substr(1));
    if (rest == "-") {
        value->remove = true;
        return true;
    }
    if (!rest.empty() && rest[0] == '"') {
        size_t end = 0;
        std::string text;
        // After the closing quote only blanks may follow, so "a" x is an error and not the string
        // a.
        if (!ParseQuoted(rest, &end, &text) || !Trim(rest.substr(end)).empty()) {
            *error = "bad string data";
            return false;
        }
        value->type = REG_SZ;
        value->data.assign(text.begin(), text.end());
        // The text form leaves out the terminating NUL, so it is put back here: "ab" becomes the
        // bytes 61 62 00.
        value->data.push_back(0);
        return true;
    }
    if (StartsWithNoCase(rest, "dword:")) {
        unsigned long long number = 0;
        if (!ParseHexNumber(rest.substr(6), 8, &number)) {
            *error = "bad dword data (expected up to 8 hex digits)";
            return false;
        }
        value->type = REG_DWORD;
        // Lowest byte first, as REG_DWORD is stored: dword:0000001f becomes 1f 00 00 00.
        value->data = {BYTE(number), BYTE(number >> 8), BYTE(number >> 16), BYTE(number >> 24)};
        return true;
    }
    if (StartsWithNoCase(rest, "hex:")) {
        value->type = REG_BINARY;
        return ParseHexList(rest.substr(4), &value->data, error);
    }
    if (StartsWithNoCase(rest, "hex(")) {
        size_t close = rest.find(')');
        unsigned long long type = 0;
        // The prefix "hex(" takes four characters, so the type's digits run from index 4 up to the
        // parenthesis. The size test must come before rest[close + 1] is read. An empty type, as
        // in hex():, fails in ParseHexNumber.
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':' ||
            !ParseHexNumber(rest.substr(4, close - 4), 8, &type)) {
            *error = "bad hex(type): data";
            return false;
        }
        // The type number is taken as it stands and the bytes are not checked against it, which
        // lets this form carry types that have no notation of their own.
        value->type = DWORD(type);
        return ParseHexList(rest.substr(close + 2), &value->data, error);
    }
    *error = "unknown data (expected \"text\", dword:, hex: or hex(type):)";
    return false;
}

} // namespace

std::string FormatValue(const std::string& name, DWORD type, const std::vector<BYTE>& data) {
    std::string line = (name.empty() ? std::string("@") : Quote(name)) + "=";
    if (IsPlainString(type, data))
        return line +
               Quote(
                   std::string_view(reinterpret_cast<const char*>(data.data()), data.size() - 1)) +
               "\n";
    char number[32];
    // A REG_DWORD whose data is not four bytes long cannot be shown as a number and falls through
    // to the hex(4): form, which keeps its bytes.
    if (type == REG_DWORD && data.size() == 4) {
        unsigned value = unsigned(data[0]) | unsigned(data[1]) << 8 | unsigned(data[2]) << 16 |
                         unsigned(data[3]) << 24;
        snprintf(number, sizeof number, "dword:%08x\n", value);
        return line + number;
    }
    if (type == REG_BINARY) {
        line += "hex:";
    } else {
        snprintf(number, sizeof number, "hex(%x):", unsigned(type));
        line += number;
    }
    std::string out;
    for (size_t i = 0; i < data.size(); ++i) {
        snprintf(number, sizeof number, "%02x%s", data[i], i + 1 < data.size() ? "," : "");
        // A byte with its comma takes three characters. A continuation line starts with two
        // blanks, so it holds 24 bytes (2 + 24 * 3 = 74) before the next one would pass 76. The
        // test on i keeps the first byte on the line with the name, however long the name is. The
        // break falls after a comma, where the parser can join the lines again.
        if (i > 0 && line.size() + 3 > kLineWidth) {
            out += line + "\\\n";
            line = "  ";
        }
        line += number;
    }
    // Empty data leaves nothing after the colon, which ParseHexList reads back as no bytes.
    return out + line + "\n";
}

RegFile ParseRegFile(std::string_view text) {
    RegFile file;
    // A UTF-8 byte order mark would otherwise stick to the header and make the comparison fail.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    // These views point into the caller's text and are valid only as long as it is. What goes into
    // the result is copied into strings.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t newline = text.find('\n');
        lines.push_back(TrimRight(text.substr(0, newline)));
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    }
    // Clearing the keys ensures that a caller never sees half a file next to an error. Indexes
    // count from 0, reported lines from 1.
    auto fail = [&](size_t index, const std::string& why) {
        file.keys.clear();
        file.error = "line " + std::to_string(index + 1) + ": " + why;
        return file;
    };
    size_t i = 0;
    while (i < lines.size() && Trim(lines[i]).empty())
        ++i;
    if (i == lines.size() || Trim(lines[i]) != kRegFileHeader)
        return fail(i < lines.size() ? i : 0, "not a REGEDIT4 file (the first line must be " +
                                                  std::string(kRegFileHeader) + ")");
    for (++i; i < lines.size(); ++i) {
        // Joining continuation lines moves i forward, so the start is kept for errors to name the
        // line where the value begins.
        const size_t first = i;
        std::string_view line = TrimLeft(lines[i]);
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // The shortest line accepted here has three characters, so path[0] below exists. "[-]"
            // passes this test and is caught as an empty path once the dash is removed.
            if (line.back() != ']' || line.size() < 3)
                return fail(i, "bad key line (expected [KEY])");
            RegKeyBlock block;
            std::string_view path = line.substr(1, line.size() - 2);
            if (path[0] == '-') {
                block.remove = true;
                path.remove_prefix(1);
            }
            if (path.empty())
                return fail(i, "empty key path");
            block.path = std::string(path);
            block.line = int(i + 1);
            // A key that occurs twice gets two blocks in file order; they are not merged.
            file.keys.push_back(std::move(block));
            continue;
        }
        if (line[0] != '"' && line[0] != '@')
            return fail(i, "expected [KEY], a value or a ; comment");
        // Hex data goes on over lines that end in a backslash.
        std::string logical(line);
        // The test looks at the joined text each time, so any number of lines can follow:
        // "hex:01,\" and "  02" become "hex:01,02". A backslash on the last line of the file has
        // nothing to join and stays for the value parser to judge.
        while (!logical.empty() && logical.back() == '\\' && i + 1 < lines.size()) {
            logical.pop_back();
            logical += TrimLeft(lines[++i]);
        }
        if (file.keys.empty())
            return fail(first, "a value before the first [KEY]");
        if (file.keys.back().remove)
            return fail(first, "a value under a key that is being deleted");
        RegValue value;
        std::string why;
        if (!ParseValueLine(logical, &value, &why))
            return fail(first, why);
        file.keys.back().values.push_back(std::move(value));
    }
    return file;
}

} // namespace regtool
