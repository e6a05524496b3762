// The system's own sound-card driver, "wdmaud.drv", called directly through
// its message entry points. Every stream of the virtual devices runs on it.
#pragma once

#include <morlenk/sound_cards.h>

namespace morlenk {

// Loads the real driver into this process once; false when it is missing.
bool LoadRealDriver();

// Calls the real driver's entry points. A missing entry point answers
// MMSYSERR_NOTSUPPORTED, and a device count of 0.
DWORD ForwardWaveOut(UINT device, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2);
DWORD ForwardWaveIn(UINT device, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2);
DWORD ForwardMixer(UINT device, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2);

// Tells the real driver about a card before its use in one direction (systems
// of version 6 on), through that direction's entry point.
void InitialiseCard(bool playback, const WCHAR* devicePath);

// Which directions a card offers: kCanPlay | kCanRecord, or 0.
int ProbeCard(const WCHAR* devicePath);

} // namespace morlenk
