// What ALSA offers: the PCM devices of its device hints, for "cardtool
// alsa-devices" and for checking the ALSA name of a new card.
#pragma once

#include <string>
#include <vector>

namespace cardtool {

struct AlsaDevice {
    std::string name;        // what an ALSA card's Device value holds
    std::string description; // ALSA's description, lines joined with " / "
    bool play = false;
    bool record = false;
};

// The ALSA plugin type of the virtual devices' own PCMs (virtual_playback,
// virtual_record).
inline constexpr const char* kVirtualDeviceType = "virtualdevice";

// Whether the ALSA PCM of this name is one of the virtual devices (its type is
// kVirtualDeviceType): a card made of it would feed the virtual devices into
// themselves.
bool IsVirtualDevice(const std::string& name);

// Every PCM device hint but the virtual devices' own, in ALSA's order; false when ALSA has none to
// give (e.g. its configuration cannot be read).
bool ListAlsaDevices(std::vector<AlsaDevice>* devices);

} // namespace cardtool
