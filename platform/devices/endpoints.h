// The audio endpoints of the sound-card inventory.
#pragma once

#include <platform/mmdeviceapi.h>

#include <string>
#include <vector>

namespace platform::devices {

struct Endpoint {
    std::string id; // the card's RenderEndpoint or CaptureEndpoint
    EDataFlow flow = eRender;
    DWORD state = DEVICE_STATE_ACTIVE; // or DEVICE_STATE_DISABLED for an inactive card
    std::string name;                  // empty when the card has no text name
};

// Every endpoint, card by card in inventory order, render before capture.
// Fails with the registry's code when the inventory cannot be read.
HRESULT ReadEndpoints(std::vector<Endpoint>* endpoints);

// UTF-8 text as a UTF-16 string of the task allocator, or null when out of memory.
LPWSTR TaskString(const std::string& text);

} // namespace platform::devices
