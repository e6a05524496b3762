// What the two virtual devices have in common: the messages they answer
// themselves, the open on the real card chosen for their direction (with the
// program's callback replaced by the driver's forwarding callback and the
// channel told of the new stream), the close, and the fault guard around it
// all. Each device describes itself in a DeviceSide.
#pragma once

#include "card_choice.h"
#include "process_state.h"

namespace morlenk {

struct DeviceSide {
    Direction direction;
    const char* name;      // "Virtual Device Playback" or "Virtual Device Record"
    const char* claimName; // kOutStreamName or kInStreamName
    VirtualDeviceSlots& slots;
    UINT countMessage;       // WODM_GETNUMDEVS or WIDM_GETNUMDEVS
    UINT capsMessage;        // WODM_GETDEVCAPS or WIDM_GETDEVCAPS
    UINT openMessage;        // WODM_OPEN or WIDM_OPEN
    UINT closeMessage;       // WODM_CLOSE or WIDM_CLOSE
    UINT closedNotification; // WOM_CLOSE or WIM_CLOSE
    void (*fillCaps)(DWORD_PTR caps);
    DWORD (*forward)(UINT device, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2);
    LPDRVCALLBACK forwardingCallback;
    void (*openChannel)(const WAVEFORMATEX& format);
    // After the stream's close (or a failed open), on the program's thread.
    void (*channelDone)();
    bool (*hasNoDevice)(DWORD count); // how the direction reads the card's device count
};

// The device's message entry: a fault inside it ends the message, which then
// answers MMSYSERR_ERROR.
DWORD VirtualDeviceMessage(const DeviceSide& side, UINT device, UINT message, DWORD_PTR instance,
                           DWORD_PTR p1, DWORD_PTR p2);

// Passes a notification on to the program's own callback target; after the
// stream's last one the direction's callback slot is free again.
void PassOn(const DeviceSide& side, HDRVR wave, UINT message, DWORD_PTR instance, DWORD_PTR p1,
            DWORD_PTR p2);

} // namespace morlenk
