// Choosing a wave device as people name it, and the texts of result codes.
#pragma once

#include <platform/wave.h>

#include <string>

namespace tools {

enum class Direction { Out, In };

// --device: empty for the wave mapper, a device number, the exact name of a
// device, or a part of exactly one device's name in any letter case. False
// with *error set when it names no device or several, or the registry cannot
// be read.
bool ChooseDevice(Direction direction, const std::string& text, UINT* id, std::string* error);

// Whether the root's registry, where the wave drivers, the servers and the
// cards are listed, can be read: without it every list is empty, which must
// not pass for "no devices" or "not registered". False with *error set.
bool RegistryReadable(std::string* error);

// The name in a device's capabilities (WAVE_MAPPER included), "" if it has none.
std::string DeviceName(Direction direction, UINT id);

// The wave API's text of a result code, with the code.
std::string ResultText(MMRESULT result);

} // namespace tools
