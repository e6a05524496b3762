// The texts of the wave API's result codes (MMSYSERR_ and WAVERR_).
#pragma once

#include <platform/mmsystem.h>

namespace platform::winmm {

// Copies the text of `code`, cut to `size` with its terminator.
// MMSYSERR_BADERRNUM for a code without a text.
MMRESULT WaveErrorText(MMRESULT code, LPSTR text, UINT size);

} // namespace platform::winmm
