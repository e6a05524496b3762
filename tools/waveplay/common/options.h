// Command lines of the wave tools: "--name VALUE" or "--name=VALUE", flags,
// and operands, with the checks of their values.
#pragma once

#include <platform/mmsystem.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace wavetool {

// Exit codes of every wave tool.
inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

struct Arguments {
    std::map<std::string, std::string> values; // options with a value, the last one given
    std::set<std::string> flags;               // options without one
    std::vector<std::string> operands;
    std::string error; // set when the command line is not understood
};

// `valued` and `flags` name the known options, without "--".
Arguments ParseArguments(int argc, char** argv, const std::set<std::string>& valued,
                         const std::set<std::string>& flags);

// A whole number in [low, high]; a number above 0, fractions allowed, up to high.
// Every numeric option of the tools goes through these: a value out of range is
// refused, never cut to fit.
std::optional<unsigned long> ParseWhole(const std::string& text, unsigned long low,
                                        unsigned long high);
// Decimal, or hexadecimal after "0x", in [low, high].
std::optional<unsigned long long> ParseNumber(const std::string& text, unsigned long long low,
                                              unsigned long long high);
std::optional<double> ParsePositive(const std::string& text, double high);

// A PCM format with its block alignment and byte rate.
WAVEFORMATEX PcmFormat(DWORD rate, WORD bits, WORD channels);
// "44100 Hz, 16 bits, 2 channels"
std::string Describe(const WAVEFORMATEX& format);

} // namespace wavetool
