// The wave device the plugin's configuration names, and what went wrong with
// it in the wave API's words.
#pragma once

#include <platform/wave.h>

#include <string>

namespace alsa_plugin {

// The device whose name is exactly `name`; false with *why set when no device
// of that direction has it (or the root's registry, where the wave drivers
// are listed, cannot be read).
bool FindWaveDevice(bool playback, const std::string& name, UINT* id, std::string* why);

// The wave API's text of a result code, with the code.
std::string ResultText(MMRESULT result);

} // namespace alsa_plugin
