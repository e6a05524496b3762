// A sound-card inventory with one card of each kind that the enumerations
// treat apart, made afresh for every test.
#pragma once

#include <cards/card_editor.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace devices_test {

namespace cards = platform::cards;

// How a card's "FriendlyName" is stored.
enum class Naming { Text, Missing, Dword };

// One row of the test table. The label only names the row in a failure message. For a row whose
// naming is not Text, the friendlyName in settings is just what AddCard first stores; Rename then
// deletes or overwrites it.
struct InventoryCard {
    const char* label;
    cards::CardSettings settings;
    Naming naming = Naming::Text;
};

inline std::vector<InventoryCard> KindsOfCards() {
    return {
        {"play only", {.friendlyName = "Speakers", .play = true}},
        {"record only", {.friendlyName = "Microphone", .record = true}},
        {"both", {.friendlyName = "Headset", .play = true, .record = true}},
        {"inactive", {.friendlyName = "Old Card", .play = true, .record = true, .active = false}},
        {"empty name", {.friendlyName = "", .play = true}},
        {"no name value", {.friendlyName = "gone", .record = true}, Naming::Missing},
        {"number as name", {.friendlyName = "gone", .play = true}, Naming::Dword},
    };
}

// Tests can walk cards_ and names_ side by side: index i in both belongs to row i of KindsOfCards.
class InventoryTest : public testing::Test {
protected:
    void SetUp() override {
        // Cards left by an earlier test would shift the expected order. The result goes unchecked,
        // since there may be no key to delete yet.
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, cards::kInventoryKey);
        for (const InventoryCard& kind : KindsOfCards()) {
            cards::Card card;
            ASSERT_EQ(cards::AddCard(kind.settings, &card), ERROR_SUCCESS) << kind.label;
            // This has to follow AddCard, because the registry path is built from the card's id. A
            // fatal assertion inside Rename leaves only Rename, so SetUp would still go on to the
            // next row.
            Rename(card, kind.naming);
            cards_.push_back(card);
            // Three rows end up as "": the one stored with an empty name, the one with its value
            // deleted and the one holding a number.
            names_.push_back(kind.naming == Naming::Text ? kind.settings.friendlyName : "");
        }
    }

    static void Rename(const cards::Card& card, Naming naming) {
        if (naming == Naming::Text)
            return;
        std::string path = std::string(cards::kInventoryKey) + "\\" + card.id;
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE, &key),
                  ERROR_SUCCESS);
        DWORD number = 7;
        EXPECT_EQ(naming == Naming::Missing
                      ? RegDeleteValueA(key, cards::kFriendlyName)
                      : RegSetValueExA(key, cards::kFriendlyName, 0, REG_DWORD,
                                       reinterpret_cast<const BYTE*>(&number), sizeof number),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    std::vector<cards::Card> cards_; // as stored, in inventory order
    std::vector<std::string> names_; // the name each card shows, "" for none
};

} // namespace devices_test
