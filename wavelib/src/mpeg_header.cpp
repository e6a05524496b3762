// Layer III tables of ISO/IEC 11172-3 and 13818-3; MPEG-2.5 uses the rates a
// quarter of MPEG-1's with the MPEG-2 bit rates.
#include "mpeg_header.h"

namespace WaveLibrary {
namespace {

enum Version { Mpeg1, Mpeg2, Mpeg25 };

constexpr DWORD kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// Index 0 is the free format and 15 is invalid; both are refused.
constexpr DWORD kBitRates[2][16] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};

} // namespace

LONG FindFrameSync(const BYTE* bytes, LONG count) {
    for (LONG i = 0; i + 5 <= count; ++i)
        if (bytes[i] == 0xFF && (bytes[i + 1] & 0xE0) == 0xE0)
            return i;
    return -1;
}

std::optional<MpegStreamInfo> DescribeLayer3(const MpegFrameHeader& header) {
    const BYTE* b = header.bytes;
    if (((b[1] >> 1) & 3) != 1)
        return std::nullopt;
    // The reserved version pattern 01 is read as MPEG-1.
    static constexpr Version kVersions[4] = {Mpeg25, Mpeg1, Mpeg2, Mpeg1};
    Version version = kVersions[(b[1] >> 3) & 3];
    int rateIndex = (b[2] >> 2) & 3;
    int bitRateIndex = b[2] >> 4;
    if (rateIndex == 3)
        return std::nullopt;
    DWORD kbit = kBitRates[version == Mpeg1 ? 0 : 1][bitRateIndex];
    if (kbit == 0)
        return std::nullopt;
    WORD channels = (b[3] >> 6) == 3 ? 1 : 2;
    return MpegStreamInfo{channels, kRates[version][rateIndex], kbit};
}

WORD Layer3BlockSize(DWORD sampleRate, DWORD kbitPerSecond) {
    // K / (16 x rate / bit rate) is the frame length in bytes when K is 16 x 144
    // (MPEG-1) or 16 x 72 (MPEG-2 and 2.5); the 44.1 kHz family and 48000 Hz
    // use slightly smaller values. 12000 and 24000 Hz, which have no value of
    // their own, take 1152.0 and so their exact frame length.
    double k;
    switch (sampleRate) {
    case 11025:
    case 22050:
        k = 1146.6;
        break;
    case 32000:
        k = 2304.0;
        break;
    case 44100:
    case 48000:
        k = 2293.2;
        break;
    default: // 8000, 12000, 16000, 24000
        k = 1152.0;
        break;
    }
    return WORD(k / ((sampleRate * 16.0) / (kbitPerSecond * 1000.0)));
}

} // namespace WaveLibrary
