// What a VARTYPE holds, for the VARIANT and PROPVARIANT functions.
#pragma once

#include <platform/oleauto.h>

namespace platform::com {

// A number: the integers, the reals, currency, dates, booleans and error codes.
bool IsNumberType(VARTYPE vt);

// A number, VT_EMPTY or VT_NULL: a value held in the variant itself, with
// nothing to free or copy deeply.
bool IsPlainType(VARTYPE vt);

} // namespace platform::com
