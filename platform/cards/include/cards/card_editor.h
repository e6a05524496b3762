// Adds, changes and removes cards of the sound-card inventory
// (card_inventory.h has the layout). Used by cardtool and by tests that need
// cards of their own.
#pragma once

#include "cards/card_inventory.h"

#include <optional>
#include <string>

namespace platform::cards {

// A new card: simulated, or an ALSA card when `device` names an ALSA PCM
// (then speed, source and sink are not used). At least one direction should
// be set.
struct CardSettings {
    std::string friendlyName;
    bool play = false;
    bool record = false;
    std::string device; // ALSA name; empty for a simulated card
    DWORD speed = 1;
    std::string source = "silence";
    std::string sink = "discard";
    bool active = true;
    std::optional<DWORD> failOpen;
};

// Adds the card after the last one, under the next id, with an interface path
// and endpoint identifiers made up here; *added receives the card as stored.
// ERROR_NO_MORE_ITEMS when the ids are used up.
LSTATUS AddCard(const CardSettings& settings, Card* added);

// Values to change on an existing card; what is not set stays.
struct CardChanges {
    std::optional<std::string> friendlyName;
    std::optional<DWORD> speed;
    std::optional<std::string> source;
    std::optional<std::string> sink;
    std::optional<bool> active;
    std::optional<DWORD> failOpen;     // 0 removes the value
    std::optional<std::string> device; // ALSA cards only
};

// ERROR_FILE_NOT_FOUND when there is no such card.
LSTATUS ChangeCard(const std::string& id, const CardChanges& changes);
LSTATUS RemoveCard(const std::string& id);

} // namespace platform::cards
