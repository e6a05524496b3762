/*
 * Finds the loudest sample in the PCM handed to Add and turns it, with a running byte count, into
 * one line of text. Start sets the format that Add decodes by and clears the totals, so it has to
 * come before the first chunk of a stream. Line reports the peak gathered since the previous Line
 * and resets it, while the byte count runs on until the next Start.
 */
#include "level_meter.h"

#include <cmath>
#include <cstdio>

void LevelMeter::Start(uint32_t rate, uint16_t bits, uint16_t channels) {
    rate_ = rate;
    bits_ = bits;
    channels_ = channels;
    bytes_ = 0;
    peak_ = 0;
}

void LevelMeter::Add(const uint8_t* data, uint32_t size) {
    bytes_ += size;
    uint32_t width = bits_ / 8;
    // Before Start, or below 8 bits, the width is 0 and the loop would never advance.
    if (width == 0)
        return;
    // 128 for 8 bits, 32768 for 16 bits, 8388608 for 24 bits.
    double full = std::ldexp(1.0, int(bits_) - 1);
    for (uint32_t at = 0; at + width <= size; at += width) {
        double value;
        if (width == 1) {
            value = double(int(data[at]) - 128);
        } else {
            // The sample's top two bytes carry all a meter needs.
            int16_t top =
                int16_t(uint16_t(data[at + width - 2]) | uint16_t(data[at + width - 1]) << 8);
            // Scales back to the full width: a 24-bit 0x400000 has top 16384, times 256 is
            // 4194304, so the level is 0.5.
            value = double(top) * std::ldexp(1.0, int(bits_) - 16);
        }
        double level = std::fabs(value) / full;
        if (level > peak_)
            peak_ = level;
    }
}

std::string LevelMeter::Line() {
    constexpr int kBar = 20;
    int filled = 0;
    char decibels[16] = "  -inf dB";
    if (peak_ > 0) {
        double db = 20 * std::log10(peak_);
        snprintf(decibels, sizeof decibels, "%6.1f dB", db);
        // -60 dB … 0 dB across the bar.
        filled = int(std::lround((db + 60) / 60 * kBar));
        // -12 dB gives 48 / 60 * 20 = 16 marks; anything under -60 dB comes out negative and is
        // held at 0.
        filled = filled < 0 ? 0 : filled > kBar ? kBar : filled;
    }
    peak_ = 0;
    char line[160];
    snprintf(line, sizeof line, "%u Hz %u bit %u ch  %8.2f MB  [%-*s] %s", unsigned(rate_),
             unsigned(bits_), unsigned(channels_), double(bytes_) / (1024.0 * 1024.0), kBar,
             std::string(size_t(filled), '#').c_str(), decibels);
    return line;
}
