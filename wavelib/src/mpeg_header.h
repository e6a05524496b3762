// MPEG audio frame headers: finding one and describing a Layer III stream by it.
#pragma once

#include <platform/types.h>

#include <optional>

namespace WaveLibrary {

struct MpegFrameHeader {
    BYTE bytes[4];
};

struct MpegStreamInfo {
    WORD channels;
    DWORD sampleRate;
    DWORD kbitPerSecond;
};

// Offset of the first frame sync (0xFF, then a byte with its top three bits
// set) among offsets 0 .. count - 5, or -1.
LONG FindFrameSync(const BYTE* bytes, LONG count);

// A Layer III header's rate, bit rate and channels. Any other layer, a
// reserved rate index and a free or invalid bit rate index give nothing.
std::optional<MpegStreamInfo> DescribeLayer3(const MpegFrameHeader& header);

// The block size of the MPEG Layer-3 wave format for a rate and bit rate.
WORD Layer3BlockSize(DWORD sampleRate, DWORD kbitPerSecond);

} // namespace WaveLibrary
