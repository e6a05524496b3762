#include "devices/interface_set.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace platform::devices {
namespace {

constexpr DWORD kKnownFlags =
    DIGCF_DEFAULT | DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_PROFILE | DIGCF_DEVICEINTERFACE;

// Handles are numbers handed out in turn and never reused, so a destroyed
// set's handle names nothing rather than a later set.
class SetTable {
public:
    HDEVINFO Insert(std::shared_ptr<const InterfaceSet> set) {
        std::lock_guard lock(mutex_);
        next_ += 8;
        sets_.emplace(next_, std::move(set));
        return reinterpret_cast<HDEVINFO>(next_);
    }

    std::shared_ptr<const InterfaceSet> Find(HDEVINFO handle) {
        std::lock_guard lock(mutex_);
        auto found = sets_.find(reinterpret_cast<uintptr_t>(handle));
        return found == sets_.end() ? nullptr : found->second;
    }

    bool Remove(HDEVINFO handle) {
        std::lock_guard lock(mutex_);
        return sets_.erase(reinterpret_cast<uintptr_t>(handle)) > 0;
    }

private:
    std::mutex mutex_;
    std::map<uintptr_t, std::shared_ptr<const InterfaceSet>> sets_;
    uintptr_t next_ = 0x10000;
};

// Never destroyed: a thread may still use a set while the process exits.
SetTable& Sets() {
    static SetTable* table = new SetTable;
    return *table;
}

// Whether a set of these arguments lists the audio interfaces at all. The
// platform has no setup classes, so a set of devices (without
// DIGCF_DEVICEINTERFACE) holds none.
bool ListsAudioInterfaces(const GUID* classGuid, DWORD flags) {
    if (!(flags & DIGCF_DEVICEINTERFACE))
        return false;
    return (flags & DIGCF_ALLCLASSES) || IsEqualGUID(*classGuid, KSCATEGORY_AUDIO);
}

} // namespace

const DeviceInterface* InterfaceSet::Find(ULONG_PTR tag) const {
    for (const DeviceInterface& interface : interfaces_)
        if (Tag(interface) == tag)
            return &interface;
    return nullptr;
}

DWORD MakeInterfaceSet(const GUID* classGuid, PCSTR enumerator, DWORD flags, HDEVINFO* out) {
    if (flags & ~kKnownFlags)
        return ERROR_INVALID_FLAGS;
    // Filtering by enumerator or device instance is not offered.
    if ((!classGuid && !(flags & DIGCF_ALLCLASSES)) || (enumerator && *enumerator))
        return ERROR_INVALID_PARAMETER;
    std::vector<DeviceInterface> interfaces;
    if (ListsAudioInterfaces(classGuid, flags)) {
        std::vector<cards::Card> cards;
        if (LSTATUS status = cards::ReadCards(&cards); status != ERROR_SUCCESS)
            return DWORD(status);
        // Every card is present, so DIGCF_PRESENT and DIGCF_PROFILE keep all.
        bool defaultTaken = false;
        for (cards::Card& card : cards) {
            DeviceInterface interface;
            interface.devinst = DEVINST(std::strtoul(card.id.c_str(), nullptr, 10) + 1);
            if (card.active) {
                interface.flags = SPINT_ACTIVE;
                if (!defaultTaken)
                    interface.flags |= SPINT_DEFAULT;
                defaultTaken = true;
            }
            interface.card = std::move(card);
            if (!(flags & DIGCF_DEFAULT) || (interface.flags & SPINT_DEFAULT))
                interfaces.push_back(std::move(interface));
        }
    }
    *out = Sets().Insert(std::make_shared<const InterfaceSet>(std::move(interfaces)));
    return ERROR_SUCCESS;
}

std::shared_ptr<const InterfaceSet> FindInterfaceSet(HDEVINFO handle) {
    return Sets().Find(handle);
}

bool DestroyInterfaceSet(HDEVINFO handle) {
    return Sets().Remove(handle);
}

} // namespace platform::devices
