#include "tools/wav_header.h"

#include <cstring>

namespace tools {
namespace {

void Put16(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void Put32(uint8_t* at, uint32_t value) {
    Put16(at, value);
    Put16(at + 2, value >> 16);
}

} // namespace

std::array<uint8_t, kWavHeaderSize> WavHeader(const WAVEFORMATEX& format, uint64_t dataBytes,
                                              bool padded) {
    const uint64_t largest = 0xFFFFFFFFull - kWavHeaderSize;
    uint32_t data = uint32_t(dataBytes < largest ? dataBytes : largest);
    uint32_t pad = padded ? data & 1 : 0;
    std::array<uint8_t, kWavHeaderSize> header{};
    uint8_t* at = header.data();
    memcpy(at, "RIFF", 4);
    Put32(at + 4, kWavHeaderSize - 8 + data + pad);
    memcpy(at + 8, "WAVEfmt ", 8);
    Put32(at + 16, 16);
    Put16(at + 20, WAVE_FORMAT_PCM);
    Put16(at + 22, format.nChannels);
    Put32(at + 24, format.nSamplesPerSec);
    Put32(at + 28, format.nAvgBytesPerSec);
    Put16(at + 32, format.nBlockAlign);
    Put16(at + 34, format.wBitsPerSample);
    memcpy(at + 36, "data", 4);
    Put32(at + 40, data);
    return header;
}

} // namespace tools
