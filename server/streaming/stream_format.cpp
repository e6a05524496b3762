/*
 * Fills a PCM WAVEFORMATEX from a stream format and overwrites the whole destination.
 */
#include "streaming/stream_format.h"

namespace tolvane::streaming {

void ToWaveFormat(morlenk::StreamFormat format, WAVEFORMATEX* destination) {
    WAVEFORMATEX record{};
    record.wFormatTag = WAVE_FORMAT_PCM;
    record.nChannels = format.channels;
    record.nSamplesPerSec = format.sampleRate;
    record.wBitsPerSample = format.bitsPerSample;
    // Bytes per frame: 16 bits and 2 channels give 4, which at 44100 Hz makes 176400 bytes per
    // second.
    record.nBlockAlign = WORD((format.bitsPerSample / 8) * format.channels);
    record.nAvgBytesPerSec = DWORD(record.nBlockAlign) * record.nSamplesPerSec;
    record.cbSize = 0;
    *destination = record;
}

} // namespace tolvane::streaming
