// A fresh machine for driver tests: simulated sound cards, a posed system
// version, the scripted UI, and the driver library loaded by name as the
// system would load it.
#pragma once

#include <cards/card_editor.h>
#include <morlenk/sound_cards.h>
#include <platform/win32.h>

#include <string>

namespace driver_test {

// Version 6.1 (audio endpoints, choice under HKCU) or 5.1 (device
// interfaces, choice under HKLM); also switches to the scripted UI.
void PoseAs(int major, int minor);

platform::cards::Card AddCard(const std::string& name, bool play, bool record,
                              const std::string& source = "silence",
                              const std::string& sink = "discard", DWORD speed = 0);

// Writes a stored choice directly: path and name as REG_SZ under the key of
// the posed version.
void StoreChoice(bool playback, const std::string& path, const std::string& name);
// A stored value, or "<missing>".
std::string StoredValue(const char* name);

// Lists Morlenk.DLL among the system's wave drivers, after wdmaud.drv.
void RegisterDriver();

// The driver library, loaded by name (and kept loaded by the test).
HMODULE Driver();

template <class T> T Export(const char* name) {
    return reinterpret_cast<T>(GetProcAddress(Driver(), name));
}

using GetAllDevProc = morlenk::SoundCardEntry* (*)();
using SetRedirDevProc = int32_t (*)(morlenk::SoundCardEntry*, morlenk::SoundCardEntry*, int32_t);
using ConfigureProc = int32_t (*)();

} // namespace driver_test
