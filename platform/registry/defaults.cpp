#include "registry/defaults.h"

namespace platform::registry {
namespace {

// A string value's bytes with their terminating NUL, as a REG_SZ is stored.
template <size_t N> constexpr std::string_view Sz(const char (&text)[N]) {
    return {text, N};
}

constexpr DefaultEntry kDefaults[] = {
    // HKEY_CLASSES_ROOT is this key; it exists on every installed system.
    {Hive::Machine, "SOFTWARE\\Classes", nullptr, REG_NONE, {}},
    {Hive::User, "Software", nullptr, REG_NONE, {}},
    // The wave API loads the drivers listed here; the sound-card driver comes
    // with the system.
    {Hive::Machine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32", "wave1", REG_SZ,
     Sz("wdmaud.drv")},
    {Hive::Machine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32", "mixer1", REG_SZ,
     Sz("wdmaud.drv")},
    {Hive::Machine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\drivers.desc", "wdmaud.drv",
     REG_SZ, Sz("WDM Audio driver")},
};

} // namespace

DefaultTable Defaults() {
    return {kDefaults, sizeof kDefaults / sizeof kDefaults[0]};
}

} // namespace platform::registry
