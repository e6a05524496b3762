#include "sound_file_image.h"

#include <wavelib/sound_file.h>

#include <algorithm>
#include <vector>

using namespace WaveLibrary;

int FuzzSoundFileImage(const uint8_t* data, size_t size) {
    if (size > size_t(MAXLONG))
        return 0;
    for (bool converted : {true, false}) {
        // Exactly the players' 60 bytes on the heap, so an overrun is seen.
        std::vector<BYTE> formatBuffer(SOUNDFILE_FORMAT_BUFFER);
        CSoundFile file;
        file.format = reinterpret_cast<WAVEFORMATEX*>(formatBuffer.data());
        file.Open(SOUNDFILE_OPEN | SOUNDFILE_MEMORY, data, LONG(size));
        if (!file.IsOpen())
            return 0;
        // The recommended size for converted reads (within reason: it comes
        // from the file); an odd small one for reads as stored.
        LONG capacity = converted ? std::clamp<LONG>(file.GetBufferSize(), 1, 1 << 20) : 333;
        CBuffer buffer(capacity, true);
        while (converted ? file.ReadConverted(buffer) : file.Read(buffer)) {
        }
    }
    return 0;
}
