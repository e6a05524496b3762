// A generated tone: a sine at half of full scale, the same sample in every
// channel. Sample n is sin(2 pi * hz * n / rate) * 0.5, as 128 + round(127 x)
// at 8 bits and round(32767 x) at 16 bits.
#pragma once

#include <platform/mmsystem.h>

#include <cstdint>

namespace waveplay {

class Tone {
public:
    Tone(const WAVEFORMATEX& format, double hz, uint64_t frames)
        : format_(format), hz_(hz), frames_(frames) {}

    // Up to `size` bytes, whole frames; 0 once the tone is over.
    DWORD Read(char* data, DWORD size);

private:
    const WAVEFORMATEX format_;
    const double hz_;
    const uint64_t frames_;
    uint64_t next_ = 0;
};

} // namespace waveplay
