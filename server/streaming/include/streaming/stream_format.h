// The channel's 4-byte stream format as the platform's PCM wave format record.
#pragma once

#include <morlenk/exchange_area.h>

namespace tolvane::streaming {

// Fills the 18 bytes of *destination: PCM, the format's channels, rate and
// bits, nBlockAlign = (bits / 8) * channels (whole bytes per sample first),
// nAvgBytesPerSec = nBlockAlign * rate, cbSize 0.
void ToWaveFormat(morlenk::StreamFormat format, WAVEFORMATEX* destination);

} // namespace tolvane::streaming
