/*
 * Sets and shows which real card stands behind each virtual device. To set it, a friendly name or
 * card ID is resolved to an entry of the driver library's own list, and the entries found are
 * handed back to the library to store. The inventory read from the platform root serves to
 * translate IDs into device paths, since the list is matched by name or path. Showing the choice
 * needs neither the list nor the library loaded here.
 */
#include "card_choice.h"

#include <morlenk/card_choice_text.h>
#include <tools/command_line.h>
#include <tools/devices.h>

#include <cards/card_inventory.h>
#include <morlenk/sound_cards.h>
#include <platform/root.h>
#include <platform/win32.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace cardtool {
namespace {

using platform::cards::Card;

// The driver library, loaded as any program loads it, for its two exports.
class Driver {
public:
    ~Driver() {
        if (module_)
            FreeLibrary(module_);
    }
    // False with *error set when the library or an export cannot be had.
    bool Load(std::string* error) {
        module_ = LoadLibraryA("Morlenk.dll");
        if (!module_) {
            DWORD code = GetLastError();
            *error = "cannot load Morlenk.dll" +
                     std::string(code == ERROR_MOD_NOT_FOUND ? ": no such module" : "") + " in " +
                     platform::ModuleDirectory() + " (system error " + std::to_string(code) + ")";
            return false;
        }
        // The pointer types come from the declarations in the headers, so a changed export
        // signature changes the calls here with it.
        list = reinterpret_cast<decltype(list)>(GetProcAddress(module_, "GetAllDev"));
        store = reinterpret_cast<decltype(store)>(GetProcAddress(module_, "SetRedirDev"));
        if (!list || !store) {
            *error = "Morlenk.dll has no GetAllDev or SetRedirDev";
            return false;
        }
        return true;
    }
    decltype(&GetAllDev) list = nullptr;
    decltype(&SetRedirDev) store = nullptr;

private:
    HMODULE module_ = nullptr;
};

// The driver's list, owned here and released entry by entry as it was made.
struct CardList {
    // The next pointer is read before the entry holding it is freed. Every entry is an allocation
    // of its own, and an empty list frees nothing.
    ~CardList() {
        while (first) {
            morlenk::SoundCardEntry* next = first->next;
            CoTaskMemFree(first);
            first = next;
        }
    }
    morlenk::SoundCardEntry* first = nullptr;
};

// The length is bounded by the field, so a name that fills it without a terminating zero is still
// read only to its end.
std::string Name(const morlenk::SoundCardEntry& entry) {
    return std::string(entry.friendlyName, strnlen(entry.friendlyName, sizeof entry.friendlyName));
}

std::string Path(const morlenk::SoundCardEntry& entry) {
    return std::string(entry.devicePath, strnlen(entry.devicePath, sizeof entry.devicePath));
}

// The entry that `wanted` (a friendly name or a cardtool ID) names; nullptr
// with *error set, also when it cannot go in this direction.
morlenk::SoundCardEntry* Find(const CardList& list, const std::vector<Card>& cards,
                              const std::string& wanted, bool playback, std::string* error) {
    // An ID match takes precedence: once a card has the wanted ID, entries are compared by path
    // alone and a friendly name that happens to look the same no longer counts.
    const Card* byId = nullptr;
    for (const Card& card : cards)
        if (card.id == wanted)
            byId = &card;
    const char* can = playback ? "play" : "record";
    // A card that plays and records is in the list once per endpoint, each
    // entry with its own direction's capability.
    bool namedOnly = false;
    for (morlenk::SoundCardEntry* entry = list.first; entry; entry = entry->next) {
        bool named = Name(*entry) == wanted;
        if (byId) {
            const std::string& endpoint = playback ? byId->renderEndpoint : byId->captureEndpoint;
            std::string path = Path(*entry);
            // The driver may list a card under its interface path or under the endpoint of this
            // direction. An empty endpoint must not take part in the comparison.
            named = platform::cards::SamePath(path, byId->interfacePath) ||
                    (!endpoint.empty() && platform::cards::SamePath(path, endpoint));
        }
        if (!named)
            continue;
        if (entry->caps & (playback ? morlenk::kCanPlay : morlenk::kCanRecord))
            return entry;
        // The search goes on, as a later entry may have the capability. With --record, a card that
        // does both may show its playing entry first; that one only sets namedOnly, and the
        // recording entry is then returned.
        namedOnly = true;
    }
    if (namedOnly) {
        *error = "card \"" + wanted + "\" cannot " + can;
    } else if (byId) {
        // No entry matched although the card exists, so the inventory tells a card that lacks the
        // direction from one that has it but is not listed.
        bool able = playback ? byId->CanPlay() : byId->CanRecord();
        *error =
            "card " + wanted + " (" + byId->friendlyName + ") " +
            (able ? "is not active or not offered by the driver" : "cannot " + std::string(can));
    } else {
        *error = "no sound card \"" + wanted + "\" (see cardtool list, or cardtool chosen)";
    }
    return nullptr;
}

} // namespace

int Choose(const std::vector<std::string>& args) {
    tools::CommandLine cli(
        "cardtool", {"choose [--play CARD] [--record CARD]"},
        "Chooses the real card behind \"Virtual Device Playback\" (--play) and\n"
        "\"Virtual Device Record\" (--record), without the driver's dialog; CARD is a\n"
        "card's friendly name or its ID (as cardtool list shows them). The choice is\n"
        "stored where the dialog stores it and takes effect at the next stream.");
    std::string play, record;
    cli.Text("--play CARD", &play, "the card that plays \"Virtual Device Playback\"");
    cli.Text("--record CARD", &record, "the card that records \"Virtual Device Record\"");
    if (std::optional<int> done = cli.Parse(args))
        return *done;
    // Asks whether the options were given, not whether their texts are empty, so an empty CARD
    // goes on to the search and its error.
    if (!cli.Given("--play") && !cli.Given("--record"))
        return cli.Usage("choose needs --play CARD, --record CARD or both");
    std::vector<Card> cards;
    if (LSTATUS status = platform::cards::ReadCards(&cards))
        return cli.Fail("cannot read the cards: error " + std::to_string(status));
    // Declared before the list so that it is destroyed after it: the entries are freed while the
    // library is still loaded.
    Driver driver;
    std::string error;
    if (!driver.Load(&error))
        return cli.Fail(error);
    CardList list;
    list.first = driver.list();
    morlenk::SoundCardEntry* chosen[2] = {nullptr, nullptr};
    const std::pair<const std::string*, bool> wanted[2] = {{&play, true}, {&record, false}};
    // Both sides are resolved before anything is stored, so a wrong --record card leaves a valid
    // --play choice unstored too.
    for (int side = 0; side < 2; ++side) {
        if (!cli.Given(side == 0 ? "--play" : "--record"))
            continue;
        chosen[side] = Find(list, cards, *wanted[side].first, wanted[side].second, &error);
        if (!chosen[side])
            return cli.Fail(error);
    }
    // A side that was not asked for is passed as nullptr. The entries still belong to the list,
    // which must outlive this call and the printing below.
    if (int32_t status = driver.store(chosen[0], chosen[1], 1))
        return cli.Fail("cannot store the choice: error " + std::to_string(status));
    for (int side = 0; side < 2; ++side)
        if (chosen[side])
            std::printf("%-7s %s\n", side == 0 ? "play" : "record", Name(*chosen[side]).c_str());
    return tools::kOk;
}

int Chosen(const std::vector<std::string>& args) {
    tools::CommandLine cli("cardtool", {"chosen"},
                           "Shows the real card chosen behind each virtual device (by cardtool\n"
                           "choose, the driver's dialog or a host), or that none is.");
    if (std::optional<int> done = cli.Parse(args))
        return *done;
    // Having no card chosen is an answer, not a failure: both directions are reported and the exit
    // code is the same.
    for (bool playback : {true, false}) {
        std::string name, path;
        const char* direction = playback ? "play" : "record";
        if (morlenk::ChosenCard(playback, &name, &path))
            std::printf("%-7s %s\n        %s\n", direction, name.c_str(), path.c_str());
        else
            std::printf("%-7s none chosen (cardtool choose --%s CARD)\n", direction, direction);
    }
    return tools::kOk;
}

} // namespace cardtool
