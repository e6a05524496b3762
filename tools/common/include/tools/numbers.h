// Numbers given on the tools' command lines, checked: a value out of range is
// refused, never cut to fit.
#pragma once

#include <optional>
#include <string>

namespace tools {

// A whole number in [low, high].
std::optional<unsigned long> ParseWhole(const std::string& text, unsigned long low,
                                        unsigned long high);
// Decimal, or hexadecimal after "0x", in [low, high].
std::optional<unsigned long long> ParseNumber(const std::string& text, unsigned long long low,
                                              unsigned long long high);
// A number above 0, fractions allowed, up to high.
std::optional<double> ParsePositive(const std::string& text, double high);

} // namespace tools
