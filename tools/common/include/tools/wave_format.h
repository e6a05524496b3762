// The PCM formats the wave tools open devices and files with.
#pragma once

#include <platform/mmsystem.h>

#include <string>

namespace tools {

// A PCM format with its block alignment and byte rate.
WAVEFORMATEX PcmFormat(DWORD rate, WORD bits, WORD channels);
// "44100 Hz, 16 bits, 2 channels"
std::string Describe(const WAVEFORMATEX& format);

} // namespace tools
