// Creating a file: bare samples for the raw extensions, else a RIFF WAVE
// header whose sizes Close completes. While the file grows its sizes are kept
// current, and after a failed write they are set to what the file kept.
#include "wavelib/sound_file.h"

#include "sound_file_texts.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace WaveLibrary {
namespace {

bool PutSize(HMMIO file, LONG at, LONG size) {
    char bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(DWORD(std::max<LONG>(size, 0)) >> (8 * i));
    return mmioSeek(file, at, SEEK_SET) == at && mmioWrite(file, bytes, 4) == 4;
}

// The RIFF size (behind "RIFF") and the data size (behind "data") for a file
// that ends at end.
bool PutSizes(HMMIO file, const MMCKINFO& riff, const MMCKINFO& data, LONG end) {
    return PutSize(file, LONG(riff.dwDataOffset) - 4, end - LONG(riff.dwDataOffset)) &&
           PutSize(file, LONG(data.dwDataOffset) - 4, end - LONG(data.dwDataOffset));
}

} // namespace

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
    createdName_ = name;
    sizesEvery_ = format->nAvgBytesPerSec > 0
                      ? LONG(std::min<DWORD>(format->nAvgBytesPerSec, MAXLONG))
                      : 65536;
    sinceSizes_ = 0;
    writeFailed_ = false;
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

// Hands what was written to the system (a seek to the end empties the I/O
// buffer) and writes the sizes of a RIFF file as they stand, ending at the end
// again.
bool CSoundFile::UpdateSizes() {
    LONG end = mmioSeek(file, 0, SEEK_END);
    if (end < 0)
        return false;
    if (rawFile)
        return true;
    return PutSizes(file, riffChunk, subChunk, end) && mmioSeek(file, 0, SEEK_END) == end;
}

// After a failed write the I/O buffer still holds bytes that never reached the
// file, so the sizes could not be completed through it: they are written
// through a fresh unbuffered handle, from the length the file really has.
void CSoundFile::RepairSizes() {
    HMMIO again = mmioOpenA(createdName_.data(), nullptr, MMIO_READWRITE);
    if (!again)
        return;
    LONG end = mmioSeek(again, 0, SEEK_END);
    if (end >= LONG(subChunk.dwDataOffset))
        PutSizes(again, riffChunk, subChunk, end);
    mmioClose(again, 0);
}

bool CSoundFile::WriteFailed() {
    int error = errno; // the platform's file layer fails without a code only at 2 GiB
    std::string why = error != 0 ? std::generic_category().message(error)
                                 : "the file has reached 2 GiB, the most its sizes can count";
    ReportMessage(("Error writing to the file: " + why + ".").c_str(), 0);
    writeFailed_ = true;
    return false;
}

} // namespace WaveLibrary
