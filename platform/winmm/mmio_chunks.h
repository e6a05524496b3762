// RIFF chunk navigation over a multimedia file.
#pragma once

#include "winmm/mmio_file.h"

namespace platform::mmio {

MMRESULT Descend(MmioFile& file, MMCKINFO& chunk, const MMCKINFO* parent, UINT flags);
MMRESULT Ascend(MmioFile& file, MMCKINFO& chunk);
MMRESULT CreateChunk(MmioFile& file, MMCKINFO& chunk, UINT flags);

} // namespace platform::mmio
