#include "morlenk/card_choice_text.h"

#include <morlenk/device_names.h>
#include <morlenk/sound_cards.h>
#include <platform/kernel.h>
#include <platform/registry.h>
#include <platform/root.h>

namespace morlenk {

bool ChosenCard(bool playback, std::string* name, std::string* path) {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    HKEY key = nullptr;
    if (RegOpenKeyExA(ChoiceRoot(version.dwMajorVersion), kChoiceKey, 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return false;
    char text[2][256] = {};
    DWORD sizes[2] = {sizeof text[0] - 1, sizeof text[1] - 1};
    bool chosen = RegQueryValueExA(key, ChoicePathValue(playback), nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(text[0]), &sizes[0]) == ERROR_SUCCESS;
    if (chosen)
        RegQueryValueExA(key, ChoiceNameValue(playback), nullptr, nullptr,
                         reinterpret_cast<BYTE*>(text[1]), &sizes[1]);
    RegCloseKey(key);
    *path = text[0];
    *name = text[1];
    return chosen;
}

std::string NoCardChosenHint(MMRESULT result, const std::string& device) {
    bool playback = device == kPlaybackDeviceName;
    if (result != MMSYSERR_NODRIVER || (!playback && device != kRecordDeviceName))
        return "";
    std::string line = NoCardChosenLine(playback);
    size_t at = line.find(';');
    return at == std::string::npos
               ? line
               : line.substr(0, at) + " and nobody could answer the driver's dialog" +
                     line.substr(at);
}

std::string NoCardChosenLine(bool playback) {
    std::string name, path;
    if (ChosenCard(playback, &name, &path))
        return "";
    return std::string("no real sound card is chosen for \"Virtual Device ") +
           (playback ? "Playback" : "Record") + "\"; choose one with: cardtool choose " +
           (playback ? "--play" : "--record") + " CARD (cards of root " + platform::TheRoot().path +
           ": cardtool list)";
}

} // namespace morlenk
