// Capability records of wave-out, wave-in and mixer devices: the driver fills
// the UTF-16 record, the ANSI calls convert it.
#pragma once

#include "winmm/wave_streams.h"

namespace platform::winmm {

// `id` is a device number, WAVE_MAPPER (wave devices), or an open handle of
// the kind. At most `size` bytes of the record are copied to `caps`.
MMRESULT WaveOutCaps(UINT_PTR id, WAVEOUTCAPSW* caps, UINT size);
MMRESULT WaveInCaps(UINT_PTR id, WAVEINCAPSW* caps, UINT size);
MMRESULT MixerCaps(UINT_PTR id, MIXERCAPSW* caps, UINT size);

// The same records with the name in the ANSI code page, cut to whole characters.
MMRESULT WaveOutCaps(UINT_PTR id, WAVEOUTCAPSA* caps, UINT size);
MMRESULT WaveInCaps(UINT_PTR id, WAVEINCAPSA* caps, UINT size);
MMRESULT MixerCaps(UINT_PTR id, MIXERCAPSA* caps, UINT size);

} // namespace platform::winmm
