// How many of the platform's own COM objects are alive, so that a test can
// show an unbalanced AddRef or a reference never released. Tests reach this
// header alone through the target platform_com_live_objects.
#pragma once

#include <platform/root.h>

namespace platform::com {

// Objects of the platform's own classes alive in this process.
PLATFORM_CXX_API long LiveObjects();

} // namespace platform::com
