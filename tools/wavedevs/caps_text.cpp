/*
 * Turns capability bit masks into words by walking tables of known bits. FormatLines and
 * SupportText collect the bits they have names for as they go, so that whatever remains of the
 * mask is shown in hex instead of being dropped.
 */
#include "caps_text.h"

#include <cstdio>

namespace wavedevs {
namespace {

// Four flags per rate, in the order of their bits: mono 8, stereo 8, mono 16, stereo 16.
const struct {
    // The lowest of the rate's four neighbouring bits; FormatLines reaches the others by shifting.
    DWORD firstFlag;
    const char* rate;
} kRates[] = {
    {WAVE_FORMAT_1M08, "11.025 kHz"}, {WAVE_FORMAT_2M08, "22.05 kHz"},
    {WAVE_FORMAT_4M08, "44.1 kHz"},   {WAVE_FORMAT_48M08, "48 kHz"},
    {WAVE_FORMAT_96M08, "96 kHz"},
};
// The index is the shift from firstFlag, so the order must stay that of the bits.
const char* const kKinds[] = {"mono 8-bit", "stereo 8-bit", "mono 16-bit", "stereo 16-bit"};

std::string Join(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

} // namespace

std::vector<std::string> FormatLines(DWORD formats) {
    std::vector<std::string> lines;
    DWORD known = 0;
    for (const auto& rate : kRates) {
        std::vector<std::string> kinds;
        for (int k = 0; k < 4; ++k) {
            // For 44.1 kHz the first flag is 0x100, and k = 3 gives 0x800, stereo 16-bit.
            DWORD flag = rate.firstFlag << k;
            known |= flag;
            if (formats & flag)
                kinds.push_back(kKinds[k]);
        }
        if (!kinds.empty())
            lines.push_back(std::string(rate.rate) + ": " + Join(kinds));
    }
    // The five rates cover 0xFFFFF, so 0x100000 ends up here as "0x00100000".
    if (formats & ~known) {
        char text[40];
        std::snprintf(text, sizeof text, "other format bits 0x%08X", formats & ~known);
        lines.push_back(text);
    }
    return lines;
}

std::string SupportText(DWORD support) {
    const struct {
        DWORD bit;
        const char* name;
    } kBits[] = {
        {WAVECAPS_PITCH, "pitch"},      {WAVECAPS_PLAYBACKRATE, "playback rate"},
        {WAVECAPS_VOLUME, "volume"},    {WAVECAPS_LRVOLUME, "left/right volume"},
        {WAVECAPS_SYNC, "synchronous"}, {WAVECAPS_SAMPLEACCURATE, "sample-accurate position"},
    };
    std::vector<std::string> names;
    DWORD known = 0;
    for (const auto& b : kBits) {
        known |= b.bit;
        if (support & b.bit)
            names.push_back(b.name);
    }
    if (support & ~known) {
        char text[40];
        std::snprintf(text, sizeof text, "other bits 0x%X", support & ~known);
        names.push_back(text);
    }
    // Unlike FormatLines, which returns an empty list for 0, this has a word for it.
    return names.empty() ? "none" : Join(names);
}

// The high byte is the major number and the low byte the minor, each in decimal: 0x040A gives
// "4.10".
std::string VersionText(MMVERSION version) {
    return std::to_string((version >> 8) & 0xFF) + "." + std::to_string(version & 0xFF);
}

} // namespace wavedevs
