// The fuzz entry for sound file images: opens the bytes as a memory image the
// way the players do and reads everything, converted and as stored. Shared
// by the libFuzzer target and by the test that replays the saved inputs.
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzSoundFileImage(const uint8_t* data, size_t size);
