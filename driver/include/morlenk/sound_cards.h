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

} // namespace morlenk

// Exports of the driver library.
PLATFORM_EXPORT morlenk::SoundCardEntry* GetAllDev();
PLATFORM_EXPORT int32_t SetRedirDev(morlenk::SoundCardEntry* play, morlenk::SoundCardEntry* rec,
                                    int32_t quiet);
PLATFORM_EXPORT int32_t Configure();
