// Making objects by class identifier: the work of CoCreateInstance and
// CoGetClassObject, and the in-process servers they load.
#pragma once

#include <platform/com.h>

namespace platform::com {

// *object is null on every failure.
HRESULT CreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
HRESULT GetClassObject(REFCLSID clsid, DWORD context, REFIID iid, void** object);
void FreeUnusedServers();

} // namespace platform::com
