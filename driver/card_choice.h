// The user's choice of a real sound card per direction, stored in the
// registry, and the settings entries that the virtual devices load from it.
#pragma once

#include <morlenk/sound_cards.h>

namespace morlenk {

enum class Direction { Playback, Recording };

// Reads the stored choice of one direction into entry (its devicePath as
// UTF-16). 0 on success; -1 when the key cannot be opened or the playback path
// not converted, -2 when the recording path cannot be converted; otherwise the
// system error code of the last value read.
LONG LoadChoice(SoundCardEntry& entry, Direction direction);

// The settings entry of one direction: the stored choice, or, when there is
// none, the settings dialog and the choice made there. Null when no choice can
// be had. The caller releases the entry with ReleaseEntry.
SoundCardEntry* EnsureChoice(Direction direction);

// Entries come from and go back to the allocator both libraries share.
SoundCardEntry* NewEntry();
void ReleaseEntry(SoundCardEntry* entry);
void ReleaseList(SoundCardEntry* list);

// Shows the driver's error message box: no owner, caption "Morlenk Driver".
void ShowError(const char* text);

} // namespace morlenk
