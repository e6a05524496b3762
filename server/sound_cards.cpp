/*
 * Copies the driver's linked card list into a vector, freeing each node on the way, and passes
 * card choices and names between callers and the driver's records.
 */
#include "sound_cards.h"

#include "bstr_text.h"

#include <cstring>

namespace tolvane {

std::vector<morlenk::SoundCardEntry> ListSoundCards() {
    std::vector<morlenk::SoundCardEntry> cards;
    morlenk::SoundCardEntry* entry = GetAllDev();
    while (entry) {
        morlenk::SoundCardEntry* next = entry->next;
        // A card that cannot be copied is left out, but its node is still freed and the walk goes
        // on.
        try {
            cards.push_back(*entry);
            cards.back().next = nullptr;
        } catch (...) {
        }
        CoTaskMemFree(entry);
        entry = next;
    }
    return cards;
}

int32_t ChooseSoundCards(morlenk::SoundCardEntry* play, morlenk::SoundCardEntry* record,
                         bool quiet) {
    return SetRedirDev(play, record, quiet ? 1 : 0);
}

BSTR CardName(const morlenk::SoundCardEntry& card) {
    // The extra zero byte ends a name that fills its whole field.
    char name[sizeof card.friendlyName + 1] = {};
    memcpy(name, card.friendlyName, sizeof card.friendlyName);
    return ToBstr(name);
}

} // namespace tolvane
