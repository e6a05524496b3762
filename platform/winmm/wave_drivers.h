// The wave and mixer drivers of the registry's driver list, loaded on first
// use and told goodbye at process exit, and the numbering of their devices.
#pragma once

#include <platform/mmddk.h>

#include <atomic>
#include <vector>

namespace platform::winmm {

// What a driver serves: its wave-out, wave-in or mixer devices.
enum class Role { Out, In, Mixer };
inline constexpr int kRoles = 3;

// One loaded driver module. Drivers are made once and never destroyed, so a
// pointer to one stays valid for the life of the process.
class Driver {
public:
    Driver(HMODULE module, DRIVERPROC proc) : module_(module), proc_(proc) {}

    HMODULE module() const { return module_; }
    bool Serves(Role role) const { return entries_[int(role)] != nullptr; }

    // The entry point of a role, if the module has one ("wodMessage", ...).
    DRIVERMESSAGEPROC EntryOf(Role role) const;
    void Serve(Role role, DRIVERMESSAGEPROC entry) { entries_[int(role)] = entry; }

    LRESULT Proc(UINT message) const;
    void Opened(DWORD_PTR id) { id_ = id; }

    // A message to one of its entry points: MMSYSERR_NODRIVER once the driver
    // was freed at exit, MMSYSERR_NOTSUPPORTED for a role it does not serve.
    DWORD Message(Role role, UINT device, UINT message, DWORD_PTR user, DWORD_PTR p1,
                  DWORD_PTR p2) const;
    // How many devices of a role it has now.
    UINT Count(Role role) const;

    // DRVM_EXIT, DRV_CLOSE, DRV_DISABLE and DRV_FREE; later messages find it gone.
    void Free();

private:
    const HMODULE module_;
    const DRIVERPROC proc_;
    DWORD_PTR id_ = 0; // what DRV_OPEN answered
    DRIVERMESSAGEPROC entries_[kRoles] = {};
    std::atomic<bool> freed_{false};
};

// A device of the numbering: its driver and its number within that driver.
struct DeviceRef {
    Driver* driver = nullptr;
    UINT local = 0;
};

// How many devices of a role all drivers have, loading the drivers first.
UINT DeviceCount(Role role);

// The device that number `id` names, or MMSYSERR_BADDEVICEID.
MMRESULT FindDevice(Role role, UINT id, DeviceRef* device);

// Every device of a role, in the order of their numbers.
std::vector<DeviceRef> Devices(Role role);

} // namespace platform::winmm
