/*
 * Computes the tone block by block, each Read going on from next_, so that successive blocks join
 * into one unbroken sine whatever their sizes.
 */
#include "tone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace waveplay {

DWORD Tone::Read(char* data, DWORD size) {
    // A part of a frame is never written: room for 10 bytes with 4-byte frames gives 2 frames, 8
    // bytes.
    uint64_t frames = std::min<uint64_t>(size / format_.nBlockAlign, frames_ - next_);
    char* out = data;
    const double rate = format_.nSamplesPerSec;
    for (uint64_t i = 0; i < frames; ++i, ++next_) {
        // The phase modulo one period, so that it stays exact however long the tone.
        double value =
            0.5 * std::sin(2 * std::numbers::pi * std::fmod(double(next_) * hz_, rate) / rate);
        for (WORD channel = 0; channel < format_.nChannels; ++channel) {
            if (format_.wBitsPerSample == 8) {
                *out++ = char(128 + std::lround(value * 127));
            } else {
                // The bytes are split from the two's complement bits, low byte first: -2 becomes
                // FE FF.
                auto level = uint16_t(int16_t(std::lround(value * 32767)));
                *out++ = char(level & 0xFF);
                *out++ = char(level >> 8);
            }
        }
    }
    return DWORD(out - data);
}

} // namespace waveplay
