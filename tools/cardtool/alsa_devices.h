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

// Every PCM device hint, in ALSA's order; false when ALSA has none to give
// (e.g. its configuration cannot be read).
bool ListAlsaDevices(std::vector<AlsaDevice>* devices);

} // namespace cardtool
