// Creating a file: bare samples for the raw extensions, else a RIFF WAVE
// header whose sizes Close completes.
#include "wavelib/sound_file.h"

#include "sound_file_texts.h"

namespace WaveLibrary {

bool CSoundFile::CreateForWriting(const char* name) {
    MMIOINFO info{};
    file = mmioOpenA(const_cast<LPSTR>(name), &info,
                     MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF | MMIO_DENYWRITE);
    if (!file) {
        std::string text = "mmioOpen() failed, error:" + OpenErrorText(info.wErrorRet, name);
        ReportMessage(text.c_str(), 0);
        state = SoundFileState::None;
        return false;
    }
    if (format->wFormatTag != 0 && HasRawExtension(name, true)) {
        rawFile = true;
        ReportMessage("Save file as RAW (without RIFF wave header) format.", 0);
        return true;
    }
    // A full WAVEFORMATEX even for PCM (an 18-byte fmt chunk). The results are
    // not examined: a failed write shows in Write and in the sizes at Close.
    LONG formatBytes = LONG(sizeof(WAVEFORMATEX)) + format->cbSize;
    riffChunk.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    mmioCreateChunk(file, &riffChunk, MMIO_CREATERIFF);
    subChunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
    subChunk.cksize = DWORD(formatBytes);
    mmioCreateChunk(file, &subChunk, 0);
    mmioWrite(file, reinterpret_cast<const char*>(format), formatBytes);
    mmioAscend(file, &subChunk, 0);
    subChunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
    subChunk.cksize = 0;
    mmioCreateChunk(file, &subChunk, 0);
    return true;
}

} // namespace WaveLibrary
