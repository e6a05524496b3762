// The objects that the device enumerator hands out. Each holds a copy of
// what it shows, taken when it was made, so it never changes under its user.
#pragma once

#include "devices/endpoints.h"

namespace platform::devices {

HRESULT NewEndpointCollection(std::vector<Endpoint> endpoints, IMMDeviceCollection** out);
HRESULT NewEndpointDevice(const Endpoint& endpoint, IMMDevice** out);
HRESULT NewEndpointProperties(const Endpoint& endpoint, IPropertyStore** out);

} // namespace platform::devices
