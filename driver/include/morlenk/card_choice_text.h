// The stored choice of real cards as the driver's clients read it (programs,
// hosts, the ALSA plugin), and the line that tells a person none is chosen.
#pragma once

#include <platform/mmsystem.h>

#include <string>

namespace morlenk {

// The real card stored as the choice behind the virtual playback (or record)
// device, where the driver and its dialog keep it; false when none is.
bool ChosenCard(bool playback, std::string* name, std::string* path);

// After a failed open of `device`: for a virtual device that answered
// MMSYSERR_NODRIVER, the line that says no real card is chosen for it and how
// to choose one; "" otherwise.
std::string NoCardChosenHint(MMRESULT result, const std::string& device);

// The same line whenever no card is chosen for the virtual playback (or
// record) device, for a host that waits for its streams; "" when one is.
std::string NoCardChosenLine(bool playback);

} // namespace morlenk
