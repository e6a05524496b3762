// The driver library's entry points: its load and unload, DriverProc and the
// mixer entry, which the multimedia layer calls.
#include "fault_guard.h"
#include "host_watch.h"
#include "process_state.h"
#include "real_driver.h"
#include "shared_area.h"

#include <morlenk/sound_cards.h>

#include <cctype>
#include <string>

namespace morlenk {
namespace {

// The executable's file name, lower-cased: the part of its path after the last
// path separator (either kind), or the whole path when it has none.
std::string ProgramName() {
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string name = path;
    size_t separator = name.find_last_of("\\/");
    if (separator != std::string::npos)
        name.erase(0, separator + 1);
    for (char& c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

bool Attach(HINSTANCE instance) {
    ProcessState& state = State();
    state.module = instance;
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (GetVersionExA(&version))
        state.majorVersion = version.dwMajorVersion;
    PrepareCrashFacilities(state.crash);
    if (!LoadRealDriver())
        return false;
    if (ProgramName() == "winlogon.exe")
        return false;
    // The library's shared data: mapped for as long as the library is loaded.
    if (!AttachExchangeArea())
        return false;
    InstallFaultHandlers(&state.crash);
    return true;
}

void Detach() {
    StopHostWatch(); // its thread runs this library's code
    RemoveFaultHandlers();
    ReleaseCrashFacilities(State().crash);
    DetachExchangeArea();
}

} // namespace

ProcessState& State() {
    static ProcessState state;
    return state;
}

} // namespace morlenk

PLATFORM_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        return morlenk::Attach(instance);
    if (reason == DLL_PROCESS_DETACH)
        morlenk::Detach();
    return TRUE;
}

PLATFORM_EXPORT LRESULT DriverProc(DWORD_PTR, HDRVR, UINT msg, LPARAM, LPARAM) {
    switch (msg) {
    case DRV_CONFIGURE:
        Configure(); // whether the user saved is not told
        return 1;
    case DRV_INSTALL:
    case DRV_REMOVE:
        return DRVCNF_RESTART;
    default:
        return 1;
    }
}

PLATFORM_EXPORT DWORD mxdMessage(UINT device, UINT message, DWORD_PTR instance, DWORD_PTR p1,
                                 DWORD_PTR p2) {
    return morlenk::ForwardMixer(device, message, instance, p1, p2);
}
