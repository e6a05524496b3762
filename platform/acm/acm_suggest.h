// Format suggestions: the destination form for a source, with the fields that
// the caller imposes taken from its destination record.
#pragma once

#include <platform/msacm.h>

namespace platform::acm {

MMRESULT Suggest(const WAVEFORMATEX& source, WAVEFORMATEX& destination, DWORD size, DWORD flags);

} // namespace platform::acm
