// Open wave and mixer streams and the table of their handles (HWAVEOUT,
// HWAVEIN, HMIXER). A handle is a number the table made, never an address:
// a closed or made-up handle names nothing and fails cleanly.
#pragma once

#include "winmm/wave_drivers.h"

#include <cstdint>
#include <memory>

namespace platform::winmm {

struct Stream {
    Stream(Role role, DeviceRef device, UINT id) : role(role), device(device), id(id) {}

    // A message of this stream to its driver, with the driver's per-stream value.
    DWORD Message(UINT message, DWORD_PTR p1 = 0, DWORD_PTR p2 = 0) const {
        return device.driver->Message(role, device.local, message, instance, p1, p2);
    }

    const Role role;
    const DeviceRef device;
    const UINT id; // what the GetID calls report: the device number, or WAVE_MAPPER
    // The driver stores its per-stream value here during the open; every later
    // message of the stream hands it back.
    DWORD_PTR instance = 0;
};

// Handle values start here, so that device numbers (small) and WAVE_MAPPER
// never look like handles.
inline constexpr uintptr_t kFirstHandle = 0x10000;

// Whether a value passed where a handle or a device number may stand is a handle.
inline bool IsHandleValue(uintptr_t value) {
    return value >= kFirstHandle && value <= 0xFFFFFFF0u && value != WAVE_MAPPER;
}

// A new handle value that names nothing until Set.
uintptr_t ReserveHandle();
void SetHandle(uintptr_t handle, std::shared_ptr<Stream> stream);
// The stream of a handle, when it is open and of the given role.
std::shared_ptr<Stream> FindStream(uintptr_t handle, Role role);
void RemoveHandle(uintptr_t handle);

template <class Handle> uintptr_t HandleValue(Handle handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

} // namespace platform::winmm
