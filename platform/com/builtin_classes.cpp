#include "com/builtin_classes.h"

#include "devices/device_enumerator.h"

#include <platform/mmdeviceapi.h>

namespace platform::com {
namespace {

// Every built-in class serves any apartment, so none needs marshalling.
constexpr BuiltInClass kBuiltInClasses[] = {
    {CLSID_MMDeviceEnumerator, &devices::CreateDeviceEnumerator},
};

} // namespace

const BuiltInClass* FindBuiltInClass(REFCLSID clsid) {
    for (const BuiltInClass& entry : kBuiltInClasses)
        if (IsEqualCLSID(entry.clsid, clsid))
            return &entry;
    return nullptr;
}

} // namespace platform::com
