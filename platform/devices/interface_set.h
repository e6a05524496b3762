// Device information sets: snapshots of the inventory's cards as device
// interfaces of KSCATEGORY_AUDIO, one per card, behind HDEVINFO handles.
#pragma once

#include <cards/card_inventory.h>
#include <platform/setupapi.h>

#include <memory>
#include <vector>

namespace platform::devices {

struct DeviceInterface {
    cards::Card card;
    DWORD flags = 0;     // SPINT_*
    DEVINST devinst = 0; // the card's number, from 1
};

class InterfaceSet {
public:
    explicit InterfaceSet(std::vector<DeviceInterface> interfaces)
        : interfaces_(std::move(interfaces)) {}

    const std::vector<DeviceInterface>& Interfaces() const { return interfaces_; }

    // What the Reserved field of SP_DEVICE_INTERFACE_DATA and SP_DEVINFO_DATA
    // holds: the interface's address, valid while the set lives.
    static ULONG_PTR Tag(const DeviceInterface& interface) {
        return reinterpret_cast<ULONG_PTR>(&interface);
    }
    // The interface of this set that a tag names, or null.
    const DeviceInterface* Find(ULONG_PTR tag) const;

private:
    const std::vector<DeviceInterface> interfaces_;
};

// A new set as SetupDiGetClassDevsA makes it; ERROR_SUCCESS or the error.
DWORD MakeInterfaceSet(const GUID* classGuid, PCSTR enumerator, DWORD flags, HDEVINFO* out);

// The set a handle names, or null.
std::shared_ptr<const InterfaceSet> FindInterfaceSet(HDEVINFO handle);

// false when the handle names no set.
bool DestroyInterfaceSet(HDEVINFO handle);

} // namespace platform::devices
