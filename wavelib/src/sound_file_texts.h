// Names and texts that the sound file's open and create steps look up.
#pragma once

#include <platform/types.h>

#include <string>

namespace WaveLibrary {

// Whether the file name ends in one of the raw extensions: ".raw", ".pcm",
// ".vox", and for writing also ".mp3". Only the last four characters count,
// in any letter case; a memory image (no name) never matches.
bool HasRawExtension(const char* name, bool writing);

// The text for an mmioOpen error code, with the file name where it has one;
// empty for codes without a text.
std::string OpenErrorText(UINT code, const char* name);

} // namespace WaveLibrary
