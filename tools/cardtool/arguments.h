// Reading cardtool's options: "--name VALUE" or "--name=VALUE" and flags.
#pragma once

#include <platform/types.h>

#include <optional>
#include <string>
#include <vector>

namespace cardtool {

struct Option {
    const char* name; // without the leading "--"
    bool takesValue;
};

struct Parsed {
    std::vector<std::pair<std::string, std::string>> options; // in the given order
    std::vector<std::string> operands;
    std::string error; // set when the arguments are not understood
};

Parsed Parse(const std::vector<std::string>& args, const std::vector<Option>& known);

// A decimal DWORD, or 0x and hexadecimal digits.
std::optional<DWORD> ParseDword(const std::string& text);

// A source or sink setting with a file path made absolute, so the card plays into
// and records from the same file whatever folder a program runs in; nullopt
// for a setting that is not one of the known forms.
std::optional<std::string> NormalizeSource(const std::string& setting);
std::optional<std::string> NormalizeSink(const std::string& setting);

} // namespace cardtool
