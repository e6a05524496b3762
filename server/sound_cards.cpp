#include "sound_cards.h"

namespace tolvane {

std::vector<morlenk::SoundCardEntry> ListSoundCards() {
    std::vector<morlenk::SoundCardEntry> cards;
    morlenk::SoundCardEntry* entry = GetAllDev();
    while (entry) {
        morlenk::SoundCardEntry* next = entry->next;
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

} // namespace tolvane
