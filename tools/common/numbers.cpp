/*
 * Parses numbers strictly: text that is not a number to its very end, or lies outside the caller's
 * range, gives nullopt and never a partial value.
 */
#include "tools/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tools {

namespace {

// from_chars skips no spaces and takes no sign here, so " 5", "+5" and "-1" fail; "12x" fails
// because the parse stops before the end.
std::optional<unsigned long long> ParseDigits(const char* begin, const char* end, int base,
                                              unsigned long long low, unsigned long long high) {
    unsigned long long value = 0;
    auto [stop, error] = std::from_chars(begin, end, value, base);
    if (begin == end || error != std::errc() || stop != end || value < low || value > high)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<unsigned long> ParseWhole(const std::string& text, unsigned long low,
                                        unsigned long high) {
    std::optional<unsigned long long> value =
        ParseDigits(text.data(), text.data() + text.size(), 10, low, high);
    if (!value)
        return std::nullopt;
    return static_cast<unsigned long>(*value);
}

std::optional<unsigned long long> ParseNumber(const std::string& text, unsigned long long low,
                                              unsigned long long high) {
    // "0x1F" is read from its third character in base 16 as 31. A bare "0x" stays decimal and
    // fails at the x.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    return ParseDigits(text.data() + (hex ? 2 : 0), text.data() + text.size(), hex ? 16 : 10, low,
                       high);
}

std::optional<double> ParsePositive(const std::string& text, double high) {
    char* stop = nullptr;
    double value = std::strtod(text.c_str(), &stop);
    // strtod accepts "inf" and "nan" and turns "1e999" into infinity, hence the test for a finite
    // value.
    if (text.empty() || *stop != '\0' || !std::isfinite(value) || value <= 0 || value > high)
        return std::nullopt;
    return value;
}

} // namespace tools
