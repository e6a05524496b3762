// The open of a virtual device, common to both directions: the card is the one
// chosen for the direction, the program's callback is replaced by the
// driver's forwarding callback, and the channel learns of the new stream.
#pragma once

#include "card_choice.h"
#include "process_state.h"

namespace morlenk {

struct DeviceSide {
    Direction direction;
    VirtualDeviceSlots& slots;
    UINT countMessage; // WODM_GETNUMDEVS or WIDM_GETNUMDEVS
    UINT openMessage;  // WODM_OPEN or WIDM_OPEN
    DWORD (*forward)(UINT device, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2);
    LPDRVCALLBACK forwardingCallback;
    void (*openChannel)(const WAVEFORMATEX& format);
    bool (*hasNoDevice)(DWORD count); // how the direction reads the card's device count
};

DWORD OpenVirtualDevice(const DeviceSide& side, UINT device, DWORD_PTR instance,
                        const WAVEOPENDESC* description, DWORD flags);

// The close: the settings entry goes, then the real driver closes the stream.
DWORD CloseVirtualDevice(const DeviceSide& side, UINT device, DWORD_PTR instance, DWORD_PTR p1,
                         DWORD_PTR p2);

// Passes a notification on to the program's own callback target.
void PassOn(const VirtualDeviceSlots& slots, HDRVR wave, UINT message, DWORD_PTR instance,
            DWORD_PTR p1, DWORD_PTR p2);

} // namespace morlenk
