// libFuzzer target: sound file images from memory.
#include "sound_file_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzSoundFileImage(data, size);
}
