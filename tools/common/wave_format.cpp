/*
 * Builds PCM formats from rate, bits and channels, and words a format for messages.
 */
#include "tools/wave_format.h"

namespace tools {

WAVEFORMATEX PcmFormat(DWORD rate, WORD bits, WORD channels) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = bits;
    // Bits round up to whole bytes: 2 channels of 16 bits make 4 bytes a frame, and at 44100 Hz
    // 176400 bytes a second.
    format.nBlockAlign = WORD(channels * ((bits + 7) / 8));
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    return format;
}

std::string Describe(const WAVEFORMATEX& format) {
    return std::to_string(format.nSamplesPerSec) + " Hz, " + std::to_string(format.wBitsPerSample) +
           " bits, " + std::to_string(format.nChannels) +
           (format.nChannels == 1 ? " channel" : " channels");
}

} // namespace tools
