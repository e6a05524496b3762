#include "sound_cards.h"

#include "bstr_text.h"

#include <cstring>

namespace tolvane {
namespace {

// A copy of the driver's list (GetAllDev), in its order; the list itself is
// released. The copies' next fields are null.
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

// The name read no further than its field, terminated or not.
BSTR CardName(const morlenk::SoundCardEntry& card) {
    // The extra zero byte ends a name that fills its whole field.
    char name[sizeof card.friendlyName + 1] = {};
    memcpy(name, card.friendlyName, sizeof card.friendlyName);
    return ToBstr(name);
}

} // namespace

HRESULT SoundCardChoice::Count(LONG* count) {
    if (!count)
        return E_INVALIDARG;
    *count = 0;
    cards_ = ListSoundCards();
    for (const morlenk::SoundCardEntry& card : cards_)
        if ((card.caps & Capability()) != 0)
            ++*count;
    return S_OK;
}

const morlenk::SoundCardEntry* SoundCardChoice::Card(LONG index) const {
    if (index < 0)
        return nullptr;
    for (const morlenk::SoundCardEntry& card : cards_)
        if ((card.caps & Capability()) != 0 && index-- == 0)
            return &card;
    return nullptr;
}

HRESULT SoundCardChoice::Name(LONG index, BSTR* name) const {
    if (!name)
        return E_INVALIDARG;
    *name = nullptr;
    const morlenk::SoundCardEntry* card = Card(index);
    if (!card)
        return E_INVALIDARG;
    *name = CardName(*card);
    return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT SoundCardChoice::Choose(LONG index) const {
    const morlenk::SoundCardEntry* card = Card(index);
    if (!card)
        return E_INVALIDARG;
    // The driver takes the entry by address and may not change it; a copy
    // keeps the list as it was read.
    morlenk::SoundCardEntry choice = *card;
    bool play = direction_ == Direction::Play;
    return SetRedirDev(play ? &choice : nullptr, play ? nullptr : &choice, 1) == 0 ? S_OK : E_FAIL;
}

} // namespace tolvane
