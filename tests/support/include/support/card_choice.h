// The virtual devices' stored choice of the real card behind each of them, as
// the settings dialog stores it: for tests and benchmarks that set up a
// machine without asking the dialog.
#pragma once

#include <morlenk/sound_cards.h>

#include <string>
#include <vector>

namespace test_support {

// The key and value names are the driver's own.
using morlenk::kChoiceKey;

// The two values that name one direction's card.
struct ChoiceValues {
    const char* devicePath;
    const char* friendlyName;
};

inline ChoiceValues ChoiceValueNames(bool playback) {
    return {morlenk::ChoicePathValue(playback), morlenk::ChoiceNameValue(playback)};
}

// regtool's command lines that store one direction's choice, for a machine of
// version 6 or later: the endpoint's path and the card's name.
inline std::vector<std::vector<std::string>> ChoiceCommands(bool playback, const std::string& path,
                                                            const std::string& name) {
    std::string key = std::string("HKCU\\") + kChoiceKey;
    ChoiceValues values = ChoiceValueNames(playback);
    return {{"set", key, values.devicePath, "sz", path},
            {"set", key, values.friendlyName, "sz", name}};
}

} // namespace test_support
