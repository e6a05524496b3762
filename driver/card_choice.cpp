/*
 * Keeps the chosen card of each direction in the registry, as a device path and a friendly name,
 * and manages the memory of the entries that carry them. EnsureChoice allocates an entry and fills
 * it through LoadChoice; when that fails it calls Configure and loads once more. SetRedirDev is
 * the writing side, storing both texts of the entries it is given. Both sides take the root and
 * value names from the same helpers, so what one writes the other finds.
 */
#include "card_choice.h"

#include "process_state.h"

#include <platform/com.h>
#include <platform/winuser.h>

#include <cstring>
#include <string>

namespace morlenk {
namespace {

// Used for loading as well as saving, so LoadChoice also needs write access to the key and returns
// -1 without it.
constexpr REGSAM kSettingsRights = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
constexpr DWORD kStoredLimit = 255;     // bytes of a stored value, terminator included
constexpr LONG kUnsupportedType = 1630; // ERROR_UNSUPPORTED_TYPE: not a text value

// Systems before version 6 keep the choice for the machine, later ones per user.
HKEY SettingsRoot() {
    return ChoiceRoot(State().majorVersion);
}

const char* PathValue(Direction direction) {
    return ChoicePathValue(direction == Direction::Playback);
}

const char* NameValue(Direction direction) {
    return ChoiceNameValue(direction == Direction::Playback);
}

// Reads a stored text of at most 255 bytes, terminator included, into buffer.
// Only string values count; a REG_MULTI_SZ must end in two zero bytes.
LONG ReadText(HKEY key, const char* name, char (&buffer)[kStoredLimit]) {
    // size goes in as the buffer's capacity and comes back as the number of bytes stored.
    DWORD type = 0, size = kStoredLimit;
    LONG status =
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    if (status != ERROR_SUCCESS)
        return status;
    bool text =
        type == REG_SZ || type == REG_EXPAND_SZ ||
        (type == REG_MULTI_SZ && size >= 2 && buffer[size - 1] == 0 && buffer[size - 2] == 0);
    if (!text)
        return kUnsupportedType;
    // Registry text may lack its terminator. A value of 3 bytes "abc" gets its zero at buffer[3],
    // and an empty one at buffer[0]. With 254 unterminated bytes the zero takes the last place;
    // with 255 there is none.
    if (size == 0 || buffer[size - 1] != 0) {
        if (size >= kStoredLimit)
            return ERROR_MORE_DATA; // no room left for the terminator
        buffer[size] = 0;
    }
    return ERROR_SUCCESS;
}

LONG WriteText(HKEY key, const char* name, const char* field, size_t fieldSize) {
    // A field is read only up to its own end, even when nobody terminated it.
    size_t length = strnlen(field, fieldSize - 1);
    // The copy supplies the terminator that the stored size counts: "card" has length 4 and is
    // written as 5 bytes.
    std::string text(field, length);
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          DWORD(length + 1));
}

} // namespace

void ShowError(const char* text) {
    MessageBoxA(nullptr, text, "Morlenk Driver", MB_OK | MB_ICONERROR);
}

// The zeroed memory gives empty texts and a null next, so a new entry is already a list of one for
// ReleaseList. Null when memory runs out.
SoundCardEntry* NewEntry() {
    auto* entry = static_cast<SoundCardEntry*>(CoTaskMemAlloc(sizeof(SoundCardEntry)));
    if (entry)
        memset(entry, 0, sizeof *entry);
    return entry;
}

void ReleaseEntry(SoundCardEntry* entry) {
    CoTaskMemFree(entry);
}

void ReleaseList(SoundCardEntry* list) {
    while (list) {
        // Read before the release, since the entry's memory is gone afterwards.
        SoundCardEntry* next = list->next;
        ReleaseEntry(list);
        list = next;
    }
}

// Returns 0, a registry error, or a negative code: -1 when the key cannot be opened, and for a
// failed conversion -1 for playback or -2 for recording. If only the name fails, devicePath has
// already been filled.
LONG LoadChoice(SoundCardEntry& entry, Direction direction) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(SettingsRoot(), kChoiceKey, 0, kSettingsRights, &key) != ERROR_SUCCESS)
        return -1;
    char path[kStoredLimit] = {};
    LONG result = ReadText(key, PathValue(direction), path);
    if (result == ERROR_SUCCESS) {
        // The path is stored as narrow text but kept in the entry as wide characters, while
        // SetRedirDev reads the same field as narrow text. The limit of 255 counts wide
        // characters, not bytes.
        auto* wide = reinterpret_cast<WCHAR*>(entry.devicePath);
        if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, kStoredLimit) == 0) {
            RegCloseKey(key);
            return direction == Direction::Playback ? -1 : -2;
        }
        char name[kStoredLimit] = {};
        result = ReadText(key, NameValue(direction), name);
        if (result == ERROR_SUCCESS)
            memcpy(entry.friendlyName, name, sizeof name);
    }
    RegCloseKey(key);
    return result;
}

// The caller owns the entry returned and gives it back with ReleaseEntry. Null means no memory or
// still no readable choice. A Configure result of -1 skips the second load.
SoundCardEntry* EnsureChoice(Direction direction) {
    SoundCardEntry* entry = NewEntry();
    if (!entry)
        return nullptr;
    LONG result = LoadChoice(*entry, direction);
    if (result != ERROR_SUCCESS && Configure() != -1)
        result = LoadChoice(*entry, direction);
    if (result != ERROR_SUCCESS) {
        ReleaseEntry(entry);
        return nullptr;
    }
    return entry;
}

} // namespace morlenk

using namespace morlenk;

// A null entry leaves that direction's stored choice alone. Playback is written first, so when
// recording fails the new playback choice remains. Returns 0 or the registry error, with a message
// box unless quiet is set.
PLATFORM_EXPORT int32_t SetRedirDev(SoundCardEntry* play, SoundCardEntry* rec, int32_t quiet) {
    auto fail = [quiet](LONG status) {
        if (!quiet)
            ShowError("Unable to save setting to registry.");
        return int32_t(status);
    };
    HKEY key = nullptr;
    // Opens the key or creates it, so the first save works where LoadChoice would find nothing.
    LONG status = RegCreateKeyExA(SettingsRoot(), kChoiceKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  kSettingsRights, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        return fail(status);
    struct Write {
        SoundCardEntry* entry;
        Direction direction;
    } writes[] = {{play, Direction::Playback}, {rec, Direction::Recording}};
    for (const Write& write : writes) {
        if (!write.entry)
            continue;
        status = WriteText(key, PathValue(write.direction), write.entry->devicePath,
                           sizeof write.entry->devicePath);
        if (status == ERROR_SUCCESS)
            status = WriteText(key, NameValue(write.direction), write.entry->friendlyName,
                               sizeof write.entry->friendlyName);
        if (status != ERROR_SUCCESS) {
            // Closed before fail, which may wait in a message box.
            RegCloseKey(key);
            return fail(status);
        }
    }
    RegCloseKey(key);
    return 0;
}
