// The driver library's sound card exports, imported at load time: the real
// cards as it lists them, and the choice of card per direction.
#pragma once

#include <morlenk/sound_cards.h>
#include <platform/win32.h>

#include <vector>

namespace tolvane {

// A copy of the driver's list (GetAllDev), in its order; the list itself is
// released. The copies' next fields are null.
std::vector<morlenk::SoundCardEntry> ListSoundCards();

// The driver's SetRedirDev: 0, or its failure code.
int32_t ChooseSoundCards(morlenk::SoundCardEntry* play, morlenk::SoundCardEntry* record,
                         bool quiet);

// A card's friendly name as a new BSTR (the name read no further than its
// field, terminated or not); null when it cannot be made.
BSTR CardName(const morlenk::SoundCardEntry& card);

} // namespace tolvane
