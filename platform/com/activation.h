// Making objects by class identifier: the work of CoCreateInstance.
#pragma once

#include <platform/com.h>

namespace platform::com {

// *object is null on every failure.
HRESULT CreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

} // namespace platform::com
