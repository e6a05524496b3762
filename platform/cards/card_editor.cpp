/*
 * Keeps the inventory of cards in the registry, one key per card under HKEY_LOCAL_MACHINE, named
 * by the card's id. Adding a card claims a key above the highest id in use, makes up its paths and
 * writes its values; changing one rewrites just the values given, and removing one deletes its
 * key. Nothing is held in memory between calls, so the registry is the state shared with other
 * processes. Failures come back as registry status codes.
 */
#include "cards/card_editor.h"

#include <platform/boundary.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace platform::cards {
namespace {

// The device interface class of audio devices, as the card enumeration knows it.
constexpr char kAudioInterfaceClass[] = "{6994ad04-93ef-11d0-a3cc-00a0c9223196}";
// The highest number that fits the four digits AddCard gives an id.
constexpr int kLastId = 9999;

std::string KeyOf(const std::string& id) {
    return std::string(kInventoryKey) + "\\" + id;
}

// The size counts the terminating null, which REG_SZ data is expected to include.
LSTATUS SetText(HKEY key, const char* name, const std::string& text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          DWORD(text.size() + 1));
}

LSTATUS SetDword(HKEY key, const char* name, DWORD value) {
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
}

// The highest id in use, complete card or not, or -1.
int LastIdInUse() {
    platform::UniqueKey inventory;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kInventoryKey, 0, KEY_ENUMERATE_SUB_KEYS,
                      inventory.out()) != ERROR_SUCCESS)
        return -1;
    int last = -1;
    for (DWORD index = 0;; ++index) {
        char name[REG_MAX_KEY_NAME_LENGTH + 1];
        // RegEnumKeyExA overwrites length with the length of the name it found, so it must be set
        // back to the full buffer size on each pass.
        DWORD length = sizeof name;
        if (RegEnumKeyExA(inventory.get(), index, name, &length, nullptr, nullptr, nullptr,
                          nullptr) != ERROR_SUCCESS)
            break;
        // Keys come in no promised order, hence the maximum rather than the last one seen. With
        // 0000 and 0003 present the result is 3, and the gap between them is not reused.
        if (detail::IsCardId({name, length}))
            last = std::max(last, std::atoi(name));
    }
    return last;
}

// A random GUID in braces, 38 characters. The masks fix the version digit to 4 and the variant
// digit to 8, 9, a or b: a third group from 0x0abc becomes 4abc.
std::string MakeGuid(std::mt19937_64& random) {
    uint64_t high = random();
    uint64_t low = random();
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%04x-%012llx}", unsigned(high >> 32),
                  unsigned((high >> 16) & 0xFFFF), unsigned((high & 0x0FFF) | 0x4000),
                  unsigned(((low >> 48) & 0x3FFF) | 0x8000),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    return text;
}

// Made-up paths of a new card. The random part keeps a path from naming a
// later card that happens to get the id of a removed one.
void MakePaths(const CardSettings& settings, Card* card) {
    // Needs card->id to be set already, as it becomes part of the path: id 0003 with random part
    // 1a2b3c4d gives ROOT#MEDIA#0003&1a2b3c4d. An endpoint not asked for is left as it was.
    std::mt19937_64 random{std::random_device{}()};
    char instance[16];
    std::snprintf(instance, sizeof instance, "%08x", unsigned(random() & 0xFFFFFFFF));
    card->interfacePath =
        "\\\\?\\ROOT#MEDIA#" + card->id + "&" + instance + "#" + kAudioInterfaceClass + "\\wave";
    if (settings.play)
        card->renderEndpoint = "{0.0.0.00000000}." + MakeGuid(random);
    if (settings.record)
        card->captureEndpoint = "{0.0.1.00000000}." + MakeGuid(random);
}

// Writes every value; Active goes last, since readers take a card without it
// for one still being written.
LSTATUS WriteCard(HKEY key, const Card& card) {
    // Each step runs only if those before it succeeded, so a failure anywhere also leaves Active
    // unwritten. Optional values that are not set get no registry value at all, while sink and
    // source are written even when empty.
    LSTATUS status = SetText(key, kFriendlyName, card.friendlyName);
    if (status == ERROR_SUCCESS)
        status = SetText(key, kInterfacePath, card.interfacePath);
    if (status == ERROR_SUCCESS && card.CanPlay())
        status = SetText(key, kRenderEndpoint, card.renderEndpoint);
    if (status == ERROR_SUCCESS && card.CanRecord())
        status = SetText(key, kCaptureEndpoint, card.captureEndpoint);
    if (status == ERROR_SUCCESS)
        status = SetText(key, kBackend, card.backend);
    if (status == ERROR_SUCCESS)
        status = SetDword(key, kSpeed, card.speed);
    if (status == ERROR_SUCCESS)
        status = SetText(key, kSink, card.sink);
    if (status == ERROR_SUCCESS)
        status = SetText(key, kSource, card.source);
    if (status == ERROR_SUCCESS && card.failOpen)
        status = SetDword(key, kFailOpen, *card.failOpen);
    if (status == ERROR_SUCCESS && !card.device.empty())
        status = SetText(key, kDevice, card.device);
    if (status == ERROR_SUCCESS)
        status = SetDword(key, kActive, card.active ? 1 : 0);
    return status;
}

} // namespace

LSTATUS AddCard(const CardSettings& settings, Card* added) {
    Card card;
    card.friendlyName = settings.friendlyName;
    card.speed = settings.speed;
    card.source = settings.source;
    card.sink = settings.sink;
    card.active = settings.active;
    card.failOpen = settings.failOpen;
    // Naming a device selects the ALSA backend; otherwise the backend Card starts with stays.
    if (!settings.device.empty()) {
        card.backend = kAlsaBackend;
        card.device = settings.device;
    }
    // Another process may add a card at the same time: an id whose key turns
    // out to exist already is passed over.
    for (int id = LastIdInUse() + 1; id <= kLastId; ++id) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d", id);
        card.id = name;
        platform::UniqueKey key;
        DWORD disposition = 0;
        // Creating the key is what claims the id: of two processes trying the same one, only one
        // is told that it created the key.
        LSTATUS status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, KeyOf(card.id).c_str(), 0, nullptr,
                                         REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, key.out(),
                                         &disposition);
        if (status != ERROR_SUCCESS)
            return status;
        if (disposition == REG_OPENED_EXISTING_KEY)
            continue;
        MakePaths(settings, &card);
        status = WriteCard(key.get(), card);
        if (status != ERROR_SUCCESS) {
            // Takes the partly written card away again, so that its id doesn't stay occupied.
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, KeyOf(card.id).c_str());
            return status;
        }
        *added = card;
        return ERROR_SUCCESS;
    }
    // Reached once no id up to 9999 could be claimed; ids below the highest in use are not tried.
    return ERROR_NO_MORE_ITEMS;
}

// Changes are applied one at a time and stop at the first failure; those already written stay. A
// malformed id and a card that doesn't exist give the same ERROR_FILE_NOT_FOUND.
LSTATUS ChangeCard(const std::string& id, const CardChanges& changes) {
    if (!detail::IsCardId(id))
        return ERROR_FILE_NOT_FOUND;
    platform::UniqueKey key;
    LSTATUS status =
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, KeyOf(id).c_str(), 0, KEY_SET_VALUE, key.out());
    if (status == ERROR_SUCCESS && changes.friendlyName)
        status = SetText(key.get(), kFriendlyName, *changes.friendlyName);
    if (status == ERROR_SUCCESS && changes.speed)
        status = SetDword(key.get(), kSpeed, *changes.speed);
    if (status == ERROR_SUCCESS && changes.source)
        status = SetText(key.get(), kSource, *changes.source);
    if (status == ERROR_SUCCESS && changes.sink)
        status = SetText(key.get(), kSink, *changes.sink);
    if (status == ERROR_SUCCESS && changes.device)
        status = SetText(key.get(), kDevice, *changes.device);
    if (status == ERROR_SUCCESS && changes.active)
        status = SetDword(key.get(), kActive, *changes.active ? 1 : 0);
    if (status == ERROR_SUCCESS && changes.failOpen) {
        // Turning the setting off deletes the value instead of storing 0, and finding it already
        // absent counts as success.
        status = *changes.failOpen ? SetDword(key.get(), kFailOpen, *changes.failOpen)
                                   : RegDeleteValueA(key.get(), kFailOpen);
        if (status == ERROR_FILE_NOT_FOUND)
            status = ERROR_SUCCESS;
    }
    return status;
}

LSTATUS RemoveCard(const std::string& id) {
    // The id goes straight into the path of a recursive delete, so it is checked first: an empty
    // one would not name a card's key.
    if (!detail::IsCardId(id))
        return ERROR_FILE_NOT_FOUND;
    return RegDeleteTreeA(HKEY_LOCAL_MACHINE, KeyOf(id).c_str());
}

} // namespace platform::cards
