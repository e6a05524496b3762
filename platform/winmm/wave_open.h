// The open of a wave stream of either direction: arguments checked, the
// device or the mapper's devices tried, the stream put into the handle table.
#pragma once

#include "winmm/wave_streams.h"

namespace platform::winmm {

struct WaveOpenRequest {
    Role role; // Role::Out or Role::In
    UINT id;   // a device number, WAVE_MAPPER, or an open handle of the role
    LPCWAVEFORMATEX format;
    DWORD_PTR callback;
    DWORD_PTR instance;
    DWORD flags;
};

// On success *handle is the new stream's handle (nothing for a format query).
MMRESULT OpenWave(const WaveOpenRequest& request, uintptr_t* handle);

} // namespace platform::winmm
