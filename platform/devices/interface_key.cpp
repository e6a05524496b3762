/*
 * Maps a card to its own registry key and opens that key for a caller. Each open first rewrites
 * the stored name from the card, then opens the key a second time with the caller's rights, so the
 * handle used for the update is never the one handed out.
 */
#include "devices/interface_key.h"

#include <algorithm>

namespace platform::devices {
namespace {

constexpr char kInterfaceKeys[] = "SYSTEM\\Platform\\DeviceInterfaces";

std::string KeyPath(const cards::Card& card) {
    std::string name = card.interfacePath;
    // The registry takes a backslash as a key separator; with '#' instead, a path such as \a\b
    // stays one key name, #a#b.
    std::replace(name.begin(), name.end(), '\\', '#');
    return std::string(kInterfaceKeys) + "\\" + name;
}

LSTATUS Refresh(const std::string& path, const std::string& name) {
    HKEY key = nullptr;
    LSTATUS status =
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        return status;
    if (!name.empty()) {
        // The size of a REG_SZ value includes its terminating null, hence the + 1.
        status =
            RegSetValueExA(key, cards::kFriendlyName, 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(name.c_str()), DWORD(name.size() + 1));
    } else {
        // Removes a name left from an earlier refresh; finding none is already the wanted result.
        status = RegDeleteValueA(key, cards::kFriendlyName);
        if (status == ERROR_FILE_NOT_FOUND)
            status = ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return status;
}

} // namespace

LSTATUS OpenInterfaceKey(const cards::Card& card, REGSAM access, HKEY* key) {
    const std::string path = KeyPath(card);
    LSTATUS status = Refresh(path, card.friendlyName);
    if (status != ERROR_SUCCESS && status != ERROR_ACCESS_DENIED)
        return status;
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, key);
}

} // namespace platform::devices
