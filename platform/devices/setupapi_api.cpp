// The device interface entry points: argument checks over interface_set.h and
// interface_key.h. Every call sets the last error, success included.
#include "com/guid_text.h"
#include "devices/interface_key.h"
#include "devices/interface_set.h"

#include <platform/boundary.h>
#include <platform/kernel.h>
#include <platform/trace.h>

#include <cstddef>
#include <cstring>
#include <new>

namespace platform::devices {
namespace {

// Size calculations for the path start at this offset rather than at sizeof, which would also
// count the declared array and any padding behind it.
constexpr DWORD kPathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);

// Turns an error code into the BOOL answer. Setting the last error on success too clears whatever
// an earlier call left there.
BOOL Finish(DWORD error) {
    SetLastError(error);
    return error == ERROR_SUCCESS;
}

// The interface that caller's interface data names in the set.
DWORD Resolve(const InterfaceSet& set, const SP_DEVICE_INTERFACE_DATA* data,
              const DeviceInterface** interface) {
    if (!data)
        return ERROR_INVALID_PARAMETER;
    // The size is checked before Reserved is read, so a structure the caller did not prepare is
    // turned away before its tag is used.
    if (data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return ERROR_INVALID_USER_BUFFER;
    *interface = set.Find(data->Reserved);
    // The tag is only compared with the addresses of this set's own elements and never followed as
    // a pointer, so zero or a tag from another live set ends here as ERROR_INVALID_PARAMETER.
    return *interface ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

// Leaves cbSize alone, so callers must have checked it first. The tag stored in Reserved lets the
// filled structure go back into EnumInterfaces as its device filter.
void Describe(const DeviceInterface& interface, SP_DEVINFO_DATA* device) {
    device->ClassGuid = GUID_NULL;
    device->DevInst = interface.devinst;
    device->Reserved = InterfaceSet::Tag(interface);
}

// Answers one interface per call; a caller counts index up from 0 until ERROR_NO_MORE_ITEMS. With
// two cards in the set, indexes 0 and 1 succeed and 2 ends the list.
DWORD EnumInterfaces(HDEVINFO handle, const SP_DEVINFO_DATA* device, const GUID* interfaceClass,
                     DWORD index, SP_DEVICE_INTERFACE_DATA* data) {
    // This shared reference keeps the set, and so every interface pointer taken from it below,
    // alive until return, even if another thread destroys the handle meanwhile.
    std::shared_ptr<const InterfaceSet> set = FindInterfaceSet(handle);
    if (!set)
        return ERROR_INVALID_HANDLE;
    if (!interfaceClass || !data)
        return ERROR_INVALID_PARAMETER;
    if (data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return ERROR_INVALID_USER_BUFFER;
    // Stays null when no device is given, which means the whole set is listed.
    const DeviceInterface* only = nullptr;
    if (device) {
        if (device->cbSize != sizeof(SP_DEVINFO_DATA))
            return ERROR_INVALID_USER_BUFFER;
        if (!(only = set->Find(device->Reserved)))
            return ERROR_INVALID_PARAMETER;
    }
    // Each card's one interface is of class KSCATEGORY_AUDIO.
    if (!IsEqualGUID(*interfaceClass, KSCATEGORY_AUDIO))
        return ERROR_NO_MORE_ITEMS;
    const DeviceInterface* found = nullptr;
    // A device has exactly one interface, so with a filter index 0 gives it and index 1 already
    // ends the list.
    if (only)
        found = index == 0 ? only : nullptr;
    else if (index < set->Interfaces().size())
        found = &set->Interfaces()[index];
    if (!found)
        return ERROR_NO_MORE_ITEMS;
    // The caller's structure is written only once an interface is found; on any error it keeps its
    // old content.
    data->InterfaceClassGuid = KSCATEGORY_AUDIO;
    data->Flags = found->flags;
    data->Reserved = InterfaceSet::Tag(*found);
    return ERROR_SUCCESS;
}

// Meant to be called twice: first with no buffer and size 0, which fails with
// ERROR_INSUFFICIENT_BUFFER but reports the size, then with a buffer of that size.
DWORD InterfaceDetail(HDEVINFO handle, const SP_DEVICE_INTERFACE_DATA* data,
                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD size, DWORD* required,
                      SP_DEVINFO_DATA* device) {
    std::shared_ptr<const InterfaceSet> set = FindInterfaceSet(handle);
    if (!set)
        return ERROR_INVALID_HANDLE;
    const DeviceInterface* interface = nullptr;
    if (DWORD error = Resolve(*set, data, &interface))
        return error;
    // With a buffer, cbSize must be the size of the fixed structure, not of the allocation, and
    // size must leave room for at least a terminator. Without one, size must be 0; this is what
    // keeps a null detail from reaching the copy below.
    if (detail ? detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) ||
                     size < kPathOffset + sizeof(CHAR)
               : size != 0)
        return ERROR_INVALID_USER_BUFFER;
    if (device && device->cbSize != sizeof(SP_DEVINFO_DATA))
        return ERROR_INVALID_USER_BUFFER;
    const std::string& path = interface->card.interfacePath;
    // Counts the terminator: a path of 20 characters needs kPathOffset + 21 bytes.
    const DWORD needed = kPathOffset + DWORD(path.size() + 1);
    // The required size and the device data are filled in before the size is compared, so the
    // sizing call gets both although it fails.
    if (required)
        *required = needed;
    if (device)
        Describe(*interface, device);
    // A null detail always returns here, since its size is 0 and needed is at least kPathOffset +
    // 1.
    if (size < needed)
        return ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(detail->DevicePath, path.c_str(), path.size() + 1);
    return ERROR_SUCCESS;
}

DWORD OpenKey(HDEVINFO handle, const SP_DEVICE_INTERFACE_DATA* data, DWORD reserved, REGSAM access,
              HKEY* key) {
    std::shared_ptr<const InterfaceSet> set = FindInterfaceSet(handle);
    if (!set)
        return ERROR_INVALID_HANDLE;
    const DeviceInterface* interface = nullptr;
    if (DWORD error = Resolve(*set, data, &interface))
        return error;
    // Checked after the handle and the interface data, so an error in either of those is the one
    // reported.
    if (reserved)
        return ERROR_INVALID_PARAMETER;
    // Works from the card as copied when the set was made, not from a fresh reading of the
    // inventory. The registry status is passed on unchanged as the last error.
    return DWORD(OpenInterfaceKey(interface->card, access, key));
}

} // namespace
} // namespace platform::devices

using namespace platform::devices;

// The window argument is ignored. Failure is INVALID_HANDLE_VALUE, not null, and a successful
// handle keeps its set in the table until SetupDiDestroyDeviceInfoList.
PLATFORM_API HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, PCSTR Enumerator, HWND,
                                           DWORD Flags) {
    HDEVINFO set = INVALID_HANDLE_VALUE;
    DWORD error = platform::ErrorCodeEntry(
        [&] { return MakeInterfaceSet(ClassGuid, Enumerator, Flags, &set); });
    SetLastError(error);
    HDEVINFO result = error == ERROR_SUCCESS ? set : INVALID_HANDLE_VALUE;
    PLATFORM_TRACE(devices, "SetupDiGetClassDevsA %s flags %#lx = %p (error %lu)",
                   ClassGuid ? platform::com::GuidText(*ClassGuid).c_str() : "(null)",
                   static_cast<unsigned long>(Flags), static_cast<void*>(result),
                   static_cast<unsigned long>(error));
    return result;
}

// Handles are not reused, so destroying the same one twice fails with ERROR_INVALID_HANDLE instead
// of hitting a newer set. A call still running on the set keeps its own reference, and the memory
// goes with the last one.
PLATFORM_API BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
    BOOL result = Finish(platform::ErrorCodeEntry([&]() -> DWORD {
        return DestroyInterfaceSet(DeviceInfoSet) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    }));
    PLATFORM_TRACE(devices, "SetupDiDestroyDeviceInfoList %p = %d",
                   static_cast<void*>(DeviceInfoSet), result);
    return result;
}

PLATFORM_API BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet,
                                              PSP_DEVINFO_DATA DeviceInfoData,
                                              const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                              PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) {
    BOOL result = Finish(platform::ErrorCodeEntry([&] {
        return EnumInterfaces(DeviceInfoSet, DeviceInfoData, InterfaceClassGuid, MemberIndex,
                              DeviceInterfaceData);
    }));
    PLATFORM_TRACE(devices, "SetupDiEnumDeviceInterfaces %p index %lu = %d",
                   static_cast<void*>(DeviceInfoSet), static_cast<unsigned long>(MemberIndex),
                   result);
    return result;
}

PLATFORM_API BOOL SetupDiGetDeviceInterfaceDetailA(
    HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
    PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
    DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize, PSP_DEVINFO_DATA DeviceInfoData) {
    BOOL result = Finish(platform::ErrorCodeEntry([&] {
        return InterfaceDetail(DeviceInfoSet, DeviceInterfaceData, DeviceInterfaceDetailData,
                               DeviceInterfaceDetailDataSize, RequiredSize, DeviceInfoData);
    }));
    PLATFORM_TRACE(devices, "SetupDiGetDeviceInterfaceDetailA %p size %lu = %d",
                   static_cast<void*>(DeviceInfoSet),
                   static_cast<unsigned long>(DeviceInterfaceDetailDataSize), result);
    return result;
}

PLATFORM_API HKEY SetupDiOpenDeviceInterfaceRegKey(HDEVINFO DeviceInfoSet,
                                                   PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                                   DWORD Reserved, REGSAM samDesired) {
    // Declared outside the body so that the result survives it; the value is used only if the body
    // reports success.
    HKEY key = nullptr;
    DWORD error = platform::ErrorCodeEntry(
        [&] { return OpenKey(DeviceInfoSet, DeviceInterfaceData, Reserved, samDesired, &key); });
    SetLastError(error);
    // Failure is INVALID_HANDLE_VALUE cast to a key, so callers must compare with that and not
    // with null.
    HKEY result = error == ERROR_SUCCESS ? key : reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
    PLATFORM_TRACE(devices, "SetupDiOpenDeviceInterfaceRegKey %p access %#lx = %p (error %lu)",
                   static_cast<void*>(DeviceInfoSet), static_cast<unsigned long>(samDesired),
                   static_cast<void*>(result), static_cast<unsigned long>(error));
    return result;
}
