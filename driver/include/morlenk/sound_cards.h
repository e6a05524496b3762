// The real sound cards as the driver lists them, and the stored choice per
// direction. Lists cross from the driver to the automation server, which frees
// them entry by entry with CoTaskMemFree: both libraries allocate and release
// entries through that one allocator, the platform's task memory.
#pragma once

#include <platform/win32.h>

#include <cstdint>

namespace morlenk {

// Capability bits of a card.
inline constexpr int32_t kCanPlay = 2;
inline constexpr int32_t kCanRecord = 1;

struct SoundCardEntry {
    char friendlyName[255];          // zero-terminated, in the system's multi-byte code page
    alignas(2) char devicePath[510]; // multi-byte in lists; UTF-16 (255 units) in settings entries
    int32_t caps;                    // kCanPlay | kCanRecord, never 0 in a list
    SoundCardEntry* next;
};

// Where the choice per direction is stored, by the driver's dialog, by the
// automation server and by cardtool alike: one key under HKEY_CURRENT_USER
// (HKEY_LOCAL_MACHINE on systems before version 6), with the card's device
// path and friendly name for each direction.
inline constexpr const char* kChoiceKey = "Software\\Veldroc\\Morlenk";

inline HKEY ChoiceRoot(DWORD majorVersion) {
    return majorVersion < 6 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

inline const char* ChoicePathValue(bool playback) {
    return playback ? "DevNode_play" : "DevNode_rec";
}

inline const char* ChoiceNameValue(bool playback) {
    return playback ? "FriendlyName_play" : "FriendlyName_rec";
}

} // namespace morlenk

// Exports of the driver library.
PLATFORM_EXPORT morlenk::SoundCardEntry* GetAllDev();
PLATFORM_EXPORT int32_t SetRedirDev(morlenk::SoundCardEntry* play, morlenk::SoundCardEntry* rec,
                                    int32_t quiet);
PLATFORM_EXPORT int32_t Configure();
