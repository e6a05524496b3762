// A non-PCM file's converter towards (reading) or from (writing) its PCM
// partner format, and the converting read.
#include "wavelib/sound_file.h"

#include <platform/mmreg.h>
#include <platform/msacm.h>

#include <algorithm>
#include <cstring>

namespace WaveLibrary {

LONG CSoundFile::SetUpConverter(ConverterDirection direction) {
    DWORD largest = 0; // left at 0 if the manager cannot tell
    acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &largest);
    largest = std::max<DWORD>(largest, sizeof(WAVEFORMATEX));
    pcmFormat.reset(static_cast<WAVEFORMATEX*>(std::calloc(1, largest)));
    if (!pcmFormat)
        return ReportMessage("Wave format not supported.", LONG(MMSYSERR_NOMEM));
    WAVEFORMATEX& pcm = *pcmFormat;
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    pcm.nChannels = format->nChannels;
    pcm.nSamplesPerSec = format->nSamplesPerSec;
    pcm.cbSize = 0;

    if (format->wFormatTag == WAVE_FORMAT_DIALOGIC_OKI_ADPCM) {
        // The library converts OKI ADPCM itself, to and from 16-bit samples.
        pcm.wBitsPerSample = 16;
        pcm.nBlockAlign = WORD(2 * pcm.nChannels);
        pcm.nAvgBytesPerSec = pcm.nSamplesPerSec * pcm.nBlockAlign;
    } else if (MMRESULT error = acmFormatSuggest(nullptr, format, &pcm, sizeof(WAVEFORMATEX),
                                                 ACM_FORMATSUGGESTF_WFORMATTAG)) {
        ReportMessage("wave format not supported.", LONG(error));
        return 0; // the file goes on without a converter
    }

    converter = std::make_unique<CCBufferManager>();
    bool decoding = direction == ConverterDirection::Decode;
    converter->SetSource(decoding ? format : &pcm);
    if (LONG error = converter->Open(decoding ? &pcm : format))
        return ReportMessage("Wave format not supported.", error);

    if (decoding) {
        // A destination block of as many bytes as the rate's value.
        bufferSize = LONG(pcm.nSamplesPerSec);
        sourceChunkSize = converter->Prepare(0, LONG(pcm.nSamplesPerSec));
        bufferSize = std::max(bufferSize, sourceChunkSize);
    } else {
        converter->Prepare(LONG(pcm.nAvgBytesPerSec), 0); // one second of PCM
        bufferSize = LONG(pcm.nAvgBytesPerSec);
    }
    return 0;
}

bool CSoundFile::ReadConverted(CBuffer& buffer) {
    if (!converter)
        return Read(buffer);
    if (state != SoundFileState::Reading)
        return false;
    // At the end of the data 0 bytes are read and the converter gives out
    // what it still holds.
    LONG got = ReadData(buffer.data, std::min(sourceChunkSize, buffer.capacity));
    buffer.length = 0;
    if (converter->Convert(buffer.data, got) != 0)
        return false;
    BYTE* output = nullptr;
    LONG length = 0;
    if (converter->GetOutput(&output, &length) != 0 || length <= 0)
        return false;
    // Never past the caller's block, even one smaller than GetBufferSize().
    buffer.length = std::min(length, buffer.capacity);
    memcpy(buffer.data, output, size_t(buffer.length));
    return true;
}

} // namespace WaveLibrary
