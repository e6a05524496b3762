// What one process that has the driver loaded knows. All of it starts zeroed
// at load and is never handed to another process; the exchange area is the only
// thing that processes share.
#pragma once

#include "channels.h"
#include "crash_facilities.h"

namespace morlenk {

struct ProcessState {
    HMODULE module = nullptr;
    DWORD majorVersion = 0;
    CrashFacilities crash;
    bool configuring = false; // the settings dialog is building its card list
    EventLink outLink{kOutEventName};
    EventLink inLink{kInEventName};
};

ProcessState& State();

} // namespace morlenk
