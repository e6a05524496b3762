// The calls on an open wave stream that both directions share, by handle.
// Each answers MMSYSERR_INVALHANDLE for a handle that names no open stream of
// the direction.
#pragma once

#include "winmm/wave_streams.h"

namespace platform::winmm {

MMRESULT CloseWave(Role role, uintptr_t handle);
MMRESULT PrepareWave(Role role, uintptr_t handle, WAVEHDR* header, UINT size);
MMRESULT UnprepareWave(Role role, uintptr_t handle, WAVEHDR* header, UINT size);
MMRESULT QueueWave(Role role, uintptr_t handle, WAVEHDR* header, UINT size);
// A message without parameters: pause, restart, reset, break loop, start, stop.
MMRESULT SignalWave(Role role, uintptr_t handle, UINT message);
MMRESULT WavePosition(Role role, uintptr_t handle, MMTIME* time, UINT size);
MMRESULT WaveId(Role role, uintptr_t handle, UINT* id);

} // namespace platform::winmm
