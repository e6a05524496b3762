// Classes the platform provides itself. CoCreateInstance looks here first;
// classes registered in the registry come after.
#pragma once

#include <platform/com.h>

namespace platform::com {

struct BuiltInClass {
    CLSID clsid;
    // Makes an object and hands it out as iid; refuses an outer object it
    // cannot be aggregated into (CLASS_E_NOAGGREGATION).
    HRESULT (*create)(IUnknown* outer, REFIID iid, void** object);
};

const BuiltInClass* FindBuiltInClass(REFCLSID clsid);

} // namespace platform::com
