// The bits of the capability records in words.
#pragma once

#include <platform/mmsystem.h>

#include <string>
#include <vector>

namespace wavedevs {

// The standard formats of dwFormats, one line per sample rate, such as
// "44.1 kHz: mono 8-bit, stereo 16-bit"; bits beyond them as one hex line.
std::vector<std::string> FormatLines(DWORD formats);

// The WAVECAPS_ bits of a wave-out device, such as "volume, left/right volume".
std::string SupportText(DWORD support);

// "4.0" for a driver version of 0x0400.
std::string VersionText(MMVERSION version);

} // namespace wavedevs
