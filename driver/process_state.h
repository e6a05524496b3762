// What one process that has the driver loaded knows. All of it starts zeroed
// at load and is never handed to another process; the exchange area is the only
// thing that processes share.
#pragma once

#include "crash_facilities.h"

#include <morlenk/channels.h>
#include <morlenk/sound_cards.h>

#include <atomic>

namespace morlenk {

// One virtual device of this process: the settings entry of its direction and
// the program's callback target of its one stream. The slots are written at
// open and close on the program's thread and read in the forwarding callback
// on the card's thread; only one stream per direction is let in at a time, so
// a callback never sees them change under it.
struct VirtualDeviceSlots {
    SoundCardEntry* entry = nullptr; // devicePath as UTF-16
    DWORD_PTR callback = 0;
    DWORD callbackKind = 0; // DCB_ kind: the open flags' callback bits shifted down by 16
    std::atomic<bool> streamOpen{false};
    HANDLE claim = nullptr; // the machine-wide marker of the open stream
};

struct ProcessState {
    HMODULE module = nullptr;
    DWORD majorVersion = 0;
    CrashFacilities crash;
    bool configuring = false; // the settings dialog is building its card list
    EventLink outLink{kOutEventName};
    EventLink inLink{kInEventName};
    VirtualDeviceSlots playback;
    VirtualDeviceSlots recording;
};

ProcessState& State();

} // namespace morlenk
