// The header that the tools put before PCM sound in a RIFF WAVE file: the
// RIFF chunk's head, a 16-byte fmt chunk (the PCM format without cbSize) and
// the data chunk's head, 44 bytes in all. A writer that learns the sizes only
// as the sound grows writes it with 0 bytes first and again, in place, later.
#pragma once

#include <platform/mmsystem.h>

#include <array>
#include <cstdint>

namespace tools {

inline constexpr uint32_t kWavHeaderSize = 44;

// The header for dataBytes of sound in format (its tag is written as PCM);
// beyond what 32 bits can count the sizes stay at their largest. padded: the
// file ends with the byte that evens an odd data chunk, and the RIFF size
// counts it.
std::array<uint8_t, kWavHeaderSize> WavHeader(const WAVEFORMATEX& format, uint64_t dataBytes,
                                              bool padded = false);

} // namespace tools
