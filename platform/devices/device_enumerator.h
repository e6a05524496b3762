// The class behind CLSID_MMDeviceEnumerator, for the built-in class table.
#pragma once

#include <platform/com.h>

namespace platform::devices {

HRESULT CreateDeviceEnumerator(IUnknown* outer, REFIID iid, void** object);

} // namespace platform::devices
