// The buffer headers of a wave stream of either direction: prepared,
// unprepared and queued (written or added) through the stream's driver.
#pragma once

#include "winmm/wave_streams.h"

namespace platform::winmm {

MMRESULT PrepareHeader(const Stream& stream, WAVEHDR* header, UINT size);
MMRESULT UnprepareHeader(const Stream& stream, WAVEHDR* header, UINT size);
// waveOutWrite and waveInAddBuffer.
MMRESULT QueueHeader(const Stream& stream, WAVEHDR* header, UINT size);

} // namespace platform::winmm
