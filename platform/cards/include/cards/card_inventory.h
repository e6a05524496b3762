// The sound-card inventory of a platform root, as the registry holds it: one
// key per card under HKEY_LOCAL_MACHINE\SYSTEM\Platform\SoundCards, named by a
// 4-digit id in the order the cards were added. The sound-card driver, the
// card enumerations and cardtool all read it through this header; it only
// needs the registry calls, so any part of the platform may include it.
#pragma once

#include <platform/registry.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::cards {

inline constexpr char kInventoryKey[] = "SYSTEM\\Platform\\SoundCards";

// Value names of a card's key.
inline constexpr char kFriendlyName[] = "FriendlyName";       // REG_SZ
inline constexpr char kInterfacePath[] = "InterfacePath";     // REG_SZ
inline constexpr char kRenderEndpoint[] = "RenderEndpoint";   // REG_SZ, if it can play
inline constexpr char kCaptureEndpoint[] = "CaptureEndpoint"; // REG_SZ, if it can record
inline constexpr char kActive[] = "Active";                   // REG_DWORD, written last
inline constexpr char kBackend[] = "Backend";                 // REG_SZ
inline constexpr char kSpeed[] = "Speed";                     // REG_DWORD
inline constexpr char kSink[] = "Sink";                       // REG_SZ
inline constexpr char kSource[] = "Source";                   // REG_SZ
inline constexpr char kFailOpen[] = "FailOpen";               // REG_DWORD, optional
inline constexpr char kDevice[] = "Device";                   // REG_SZ, ALSA cards: the ALSA name

inline constexpr char kSimulatedBackend[] = "simulated";
inline constexpr char kAlsaBackend[] = "alsa";

struct Card {
    std::string id; // "0000", "0001", ...
    std::string friendlyName;
    std::string interfacePath;
    std::string renderEndpoint;  // empty when the card cannot play
    std::string captureEndpoint; // empty when the card cannot record
    bool active = true;
    std::string backend = kSimulatedBackend;
    DWORD speed = 1; // 1 real time, N times faster, 0 as fast as possible
    std::string sink = "discard";
    std::string source = "silence";
    std::optional<DWORD> failOpen; // the answer of every open, when set
    std::string device;            // ALSA cards: the ALSA PCM name, e.g. "hw:0,0"

    bool CanPlay() const { return !renderEndpoint.empty(); }
    bool CanRecord() const { return !captureEndpoint.empty(); }
};

// Device paths compare without regard to ASCII letter case.
inline bool SamePath(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? char(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// What a device path names: a card's interface path names the card with every
// direction it has, an endpoint identifier only that endpoint's direction.
struct PathMatch {
    const Card* card = nullptr;
    bool play = false;
    bool record = false;
};

inline PathMatch FindByPath(const std::vector<Card>& cards, std::string_view path) {
    for (const Card& card : cards) {
        if (SamePath(path, card.interfacePath))
            return {&card, card.CanPlay(), card.CanRecord()};
        if (card.CanPlay() && SamePath(path, card.renderEndpoint))
            return {&card, true, false};
        if (card.CanRecord() && SamePath(path, card.captureEndpoint))
            return {&card, false, true};
    }
    return {};
}

namespace detail {

inline std::optional<std::string> ReadText(HKEY key, const char* name) {
    std::string text(128, '\0');
    for (;;) {
        DWORD type = 0;
        DWORD size = DWORD(text.size());
        LSTATUS status = RegQueryValueExA(key, name, nullptr, &type,
                                          reinterpret_cast<BYTE*>(text.data()), &size);
        if (status == ERROR_MORE_DATA) {
            text.resize(size);
            continue;
        }
        if (status != ERROR_SUCCESS || type != REG_SZ)
            return std::nullopt;
        text.resize(size);
        while (!text.empty() && text.back() == '\0')
            text.pop_back();
        return text;
    }
}

inline std::optional<DWORD> ReadDword(HKEY key, const char* name) {
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return std::nullopt;
    return value;
}

inline bool IsCardId(std::string_view name) {
    if (name.size() != 4)
        return false;
    for (char c : name)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Reads one card's key; a card without an interface path or an Active value is
// still being written (or is not a card) and is left out.
inline std::optional<Card> ReadCard(HKEY inventory, const std::string& id) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(inventory, id.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    Card card;
    card.id = id;
    std::optional<std::string> path = ReadText(key, kInterfacePath);
    std::optional<DWORD> active = ReadDword(key, kActive);
    if (path && active) {
        card.interfacePath = *path;
        card.active = *active != 0;
        card.friendlyName = ReadText(key, kFriendlyName).value_or("");
        card.renderEndpoint = ReadText(key, kRenderEndpoint).value_or("");
        card.captureEndpoint = ReadText(key, kCaptureEndpoint).value_or("");
        card.backend = ReadText(key, kBackend).value_or(card.backend);
        card.speed = ReadDword(key, kSpeed).value_or(card.speed);
        card.sink = ReadText(key, kSink).value_or(card.sink);
        card.source = ReadText(key, kSource).value_or(card.source);
        card.failOpen = ReadDword(key, kFailOpen);
        card.device = ReadText(key, kDevice).value_or("");
    }
    RegCloseKey(key);
    if (!path || !active)
        return std::nullopt;
    return card;
}

} // namespace detail

// Every card, active or not, in inventory order. No inventory key is an empty
// inventory; other registry failures are returned.
inline LSTATUS ReadCards(std::vector<Card>* cards) {
    cards->clear();
    HKEY inventory = nullptr;
    LSTATUS status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kInventoryKey, 0,
                                   KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, &inventory);
    if (status == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS)
        return status;
    // Subkeys enumerate in name order, which for 4-digit ids is the order of adding.
    std::vector<std::string> ids;
    for (DWORD index = 0;; ++index) {
        char name[REG_MAX_KEY_NAME_LENGTH + 1];
        DWORD length = sizeof name;
        status = RegEnumKeyExA(inventory, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) {
            status = ERROR_SUCCESS;
            break;
        }
        if (status != ERROR_SUCCESS)
            break;
        if (detail::IsCardId({name, length}))
            ids.emplace_back(name, length);
    }
    for (const std::string& id : ids)
        if (std::optional<Card> card = detail::ReadCard(inventory, id))
            cards->push_back(std::move(*card));
    RegCloseKey(inventory);
    return status;
}

} // namespace platform::cards
