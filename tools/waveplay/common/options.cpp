/*
 * Sorts a command line into operands, flags and text values, turns such text into checked numbers,
 * and builds and describes PCM formats. ParseArguments stops at the first option it can't accept
 * and returns what it has so far with error set, so callers look at error before using the rest.
 * It doesn't check the values themselves; the number parsers do that later and give nullopt unless
 * the text is a number within the limits.
 */
#include "options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace wavetool {

Arguments ParseArguments(int argc, char** argv, const std::set<std::string>& valued,
                         const std::set<std::string>& flags) {
    Arguments parsed;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // "-", "-5" and a bare "--" are operands too: an option needs the two dashes and at least
        // one more character.
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            parsed.operands.push_back(arg);
            continue;
        }
        size_t equals = arg.find('=');
        // In "--rate=8000" the equals sign is at 6, so the name is the 4 characters from 2 on,
        // "rate".
        std::string name = arg.substr(2, equals == std::string::npos ? arg.npos : equals - 2);
        // A flag written as "--name=x" doesn't match here and ends as an unknown option, unless
        // the name is also in valued.
        if (flags.count(name) && equals == std::string::npos) {
            parsed.flags.insert(name);
        } else if (!valued.count(name)) {
            parsed.error = "unknown option --" + name;
            return parsed;
        } else if (equals != std::string::npos) {
            parsed.values[name] = arg.substr(equals + 1);
        } else if (i + 1 < argc) {
            // The next argument is taken whatever it looks like, even if it starts with "--";
            // advancing i keeps it from being parsed again.
            parsed.values[name] = argv[++i];
        } else {
            parsed.error = "--" + name + " needs a value";
            return parsed;
        }
    }
    return parsed;
}

namespace {

std::optional<unsigned long long> ParseDigits(const char* begin, const char* end, int base,
                                              unsigned long long low, unsigned long long high) {
    unsigned long long value = 0;
    // from_chars takes no leading space or sign for an unsigned type and reports overflow, and the
    // test of stop refuses trailing text such as the k in "12k".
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
    // The value is at most high, itself an unsigned long, so the cast loses nothing.
    return static_cast<unsigned long>(*value);
}

std::optional<unsigned long long> ParseNumber(const std::string& text, unsigned long long low,
                                              unsigned long long high) {
    // A bare "0x" is too short to count as hexadecimal; it's read as decimal and refused at the x.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    return ParseDigits(text.data() + (hex ? 2 : 0), text.data() + text.size(), hex ? 16 : 10, low,
                       high);
}

std::optional<double> ParsePositive(const std::string& text, double high) {
    char* stop = nullptr;
    // strtod also accepts "inf" and "nan". NaN would pass both range comparisons, so isfinite has
    // to refuse it.
    double value = std::strtod(text.c_str(), &stop);
    if (text.empty() || *stop != '\0' || !std::isfinite(value) || value <= 0 || value > high)
        return std::nullopt;
    return value;
}

WAVEFORMATEX PcmFormat(DWORD rate, WORD bits, WORD channels) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = bits;
    // Bits are rounded up to whole bytes: 12 bits take 2 bytes, so two channels make a 4-byte
    // frame.
    format.nBlockAlign = WORD(channels * ((bits + 7) / 8));
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    return format;
}

std::string Describe(const WAVEFORMATEX& format) {
    return std::to_string(format.nSamplesPerSec) + " Hz, " + std::to_string(format.wBitsPerSample) +
           " bits, " + std::to_string(format.nChannels) +
           (format.nChannels == 1 ? " channel" : " channels");
}

} // namespace wavetool
