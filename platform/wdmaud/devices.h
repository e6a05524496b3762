// The devices the driver offers: one playback device per card that can play,
// one recording device per card that can record, read from the inventory
// afresh at every message, so changed cards count from the next message on.
#pragma once

#include <cards/card_inventory.h>
#include <platform/mmsystem.h>

#include <vector>

namespace wdmaud {

enum class Direction { Playback, Capture };

// Every format flag of the capability records: all of them are accepted.
constexpr DWORD kAllFormats = 0x000FFFFF;

// Every active card.
std::vector<platform::cards::Card> ActiveCards();

// The devices of one direction, in inventory order: those of the active card
// that the UTF-16 device path names (none for an unknown path), or of every
// active card when the path is null.
std::vector<platform::cards::Card> DevicesOf(Direction direction, const WCHAR* path);

// The card behind device `number` of DevicesOf(direction, path), or
// MMSYSERR_BADDEVICEID.
MMRESULT FindDevice(Direction direction, const WCHAR* path, UINT number,
                    platform::cards::Card* card);

// A capability record's name: the friendly name in UTF-16, cut to 31 units.
void CapsName(const std::string& name, WCHAR (&out)[MAXPNAMELEN]);

// Fills what the wave capability records of both directions share.
template <class Caps> void FillWaveCaps(const platform::cards::Card& card, Caps* caps) {
    caps->vDriverVersion = 0x0100;
    CapsName(card.friendlyName, caps->szPname);
    caps->dwFormats = kAllFormats;
    caps->wChannels = 2;
}

// PCM at 8 or 16 bits, 1 or 2 channels, 8,000 to 192,000 Hz, with the block
// alignment and byte rate that follow from them.
bool IsSupportedFormat(const WAVEFORMATEX& format);

} // namespace wdmaud
