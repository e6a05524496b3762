// Opening for reading: a RIFF WAVE file's fmt and data chunks, else raw data
// by extension, else an MPEG stream. Sizes in the file are never trusted to
// fit the caller's format buffer or the file itself.
#include "wavelib/sound_file.h"

#include "sound_file_texts.h"

#include <algorithm>
#include <cstring>

namespace WaveLibrary {

bool CSoundFile::OpenForReading(LPCVOID a, LONG b) {
    position = 0;
    dataLength = 0;
    bool memory = mode & SOUNDFILE_MEMORY;
    const char* name = memory ? nullptr : static_cast<const char*>(a);
    MMIOINFO info{};
    if (memory) {
        info.fccIOProc = FOURCC_MEM;
        info.pchBuffer = static_cast<HPSTR>(const_cast<void*>(a));
        info.cchBuffer = b;
        file = mmioOpenA(nullptr, &info, MMIO_READ | MMIO_ALLOCBUF);
    } else {
        file = mmioOpenA(const_cast<LPSTR>(name), &info, MMIO_READ | MMIO_ALLOCBUF | MMIO_DENYNONE);
    }
    if (!file) {
        std::string text = "mmioOpen() failed, error:" + OpenErrorText(info.wErrorRet, name);
        ReportMessage(text.c_str(), 0);
        return Fail();
    }

    riffChunk.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    MMRESULT riff = mmioDescend(file, &riffChunk, nullptr, MMIO_FINDRIFF);
    if (riff != MMSYSERR_NOERROR) {
        if (format->wFormatTag != 0 && HasRawExtension(name, false)) {
            // format keeps the caller's description of the samples.
            dataLength = mmioSeek(file, 0, SEEK_END);
            mmioSeek(file, 0, SEEK_SET);
            state = SoundFileState::Reading;
            ReportMessage("Open file as RAW format.", 0);
            rawFile = true;
            return true;
        }
        if (DetectMpegStream()) {
            rawFile = true;
            return true;
        }
        ReportMessage("Error descending into file.", LONG(riff));
        return Fail();
    }

    subChunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
    if (MMRESULT error = mmioDescend(file, &subChunk, &riffChunk, MMIO_FINDCHUNK)) {
        ReportMessage("Error descending in wave file", LONG(error));
        return Fail();
    }
    // The chunk goes into the caller's buffer as far as it fits. Whatever of
    // the base record it does not cover reads as 0, and cbSize never claims
    // more extra bytes than were read, so 18 + cbSize stays inside the buffer.
    LONG room = std::max<LONG>(formatSize, sizeof(WAVEFORMATEX));
    LONG wanted = LONG(std::min<DWORD>(subChunk.cksize, DWORD(room)));
    format->cbSize = 0;
    LONG got = std::max<LONG>(0, mmioRead(file, reinterpret_cast<HPSTR>(format), wanted));
    if (got < LONG(sizeof(WAVEFORMATEX))) {
        memset(reinterpret_cast<BYTE*>(format) + got, 0, sizeof(WAVEFORMATEX) - size_t(got));
        format->cbSize = 0; // a 17-byte chunk would leave half of it read
    } else {
        format->cbSize = WORD(std::min<LONG>(format->cbSize, got - LONG(sizeof(WAVEFORMATEX))));
    }
    if (MMRESULT error = mmioAscend(file, &subChunk, 0)) {
        ReportMessage("Error ascending in File.", LONG(error));
        return Fail();
    }

    subChunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
    if (MMRESULT error = mmioDescend(file, &subChunk, &riffChunk, MMIO_FINDCHUNK)) {
        ReportMessage("error reading data chunk.", LONG(error));
        return Fail();
    }
    dataLength = LONG(subChunk.cksize);
    if (dataLength <= 0) {
        ReportMessage("no data in the data chunk.", -1);
        return Fail();
    }
    return true;
}

} // namespace WaveLibrary
