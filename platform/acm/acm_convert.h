// Sample conversion between the forms of acm_forms.h.
#pragma once

#include "acm/acm_forms.h"

namespace platform::acm {

// Converts whole frames; the pair must be one that CanConvert accepts.
void ConvertFrames(const SampleForm& from, const SampleForm& to, const BYTE* source,
                   BYTE* destination, DWORD frames);

} // namespace platform::acm
