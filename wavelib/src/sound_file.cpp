// The sound file's life cycle: Open picks reading or writing and sizes the
// recommended buffer; Read and Write move sample bytes; Close completes the
// RIFF sizes of a written file.
#include "wavelib/sound_file.h"

#include <platform/com.h>

#include <algorithm>
#include <cerrno>

namespace WaveLibrary {
namespace {

// bytes rounded down to whole blocks, and at least one block, so that a
// reader always moves forward. A PCM block of 0 in the format is taken from
// its channels and sample width instead.
LONG WholeBlocks(DWORD bytes, const WAVEFORMATEX& pcm) {
    long long block = pcm.nBlockAlign;
    if (block == 0)
        block = std::max(1, pcm.nChannels * ((pcm.wBitsPerSample + 7) / 8));
    long long whole = std::max(block, block * (bytes / block));
    return LONG(std::min<long long>(whole, MAXLONG / block * block));
}

} // namespace

LONG CSoundFile::Open(DWORD openMode, LPCVOID a, LONG b) {
    mode = openMode;
    if (mode & (SOUNDFILE_OPEN | SOUNDFILE_CREATE)) {
        // An object opened again lets go of its previous file first.
        Close();
        rawFile = false;
        riffChunk = MMCKINFO{};
        subChunk = MMCKINFO{};
        if (mode & SOUNDFILE_OPEN) {
            state = SoundFileState::Reading;
            if (OpenForReading(a, b)) {
                if (format->wFormatTag == WAVE_FORMAT_PCM)
                    bufferSize = WholeBlocks(format->nAvgBytesPerSec / 2, *format);
                else if (SetUpConverter(ConverterDirection::Decode) != 0)
                    return E_FAIL;
            }
        } else {
            if (format->wFormatTag == WAVE_FORMAT_PCM)
                bufferSize = WholeBlocks(format->nAvgBytesPerSec / 4, *format);
            else if (SetUpConverter(ConverterDirection::Encode) != 0)
                return E_FAIL;
            state = SoundFileState::Writing;
            CreateForWriting(static_cast<const char*>(a));
        }
    }
    if (state == SoundFileState::None) {
        Close();
        return 1;
    }
    return 0;
}

LONG CSoundFile::ReadData(BYTE* data, LONG most) {
    LONG wanted = std::min(most, dataLength - position);
    if (wanted <= 0 || !data)
        return 0;
    LONG got = mmioRead(file, reinterpret_cast<HPSTR>(data), wanted);
    if (got <= 0)
        return 0;
    position += got;
    return got;
}

bool CSoundFile::Read(CBuffer& buffer) {
    if (state != SoundFileState::Reading)
        return false;
    buffer.length = ReadData(buffer.data, buffer.capacity);
    return buffer.length > 0;
}

bool CSoundFile::Write(CBuffer& buffer) {
    if (!(mode & SOUNDFILE_CREATE) || state != SoundFileState::Writing)
        return true;
    if (writeFailed_)
        return false; // where the next byte would go is no longer sure
    errno = 0;
    if (mmioWrite(file, reinterpret_cast<const char*>(buffer.data), buffer.length) != buffer.length)
        return WriteFailed();
    if (buffer.length > 0 && (sinceSizes_ += buffer.length) >= sizesEvery_) {
        sinceSizes_ = 0;
        if (!UpdateSizes())
            return WriteFailed();
    }
    return true;
}

bool CSoundFile::Write(LPCVOID data, LONG length) {
    CBuffer wrapped(const_cast<void*>(data), length);
    return Write(wrapped);
}

void CSoundFile::Close() {
    if (file) {
        bool riffWritten = state == SoundFileState::Writing && !rawFile;
        bool finished = !riffWritten || (mmioAscend(file, &subChunk, 0) == MMSYSERR_NOERROR &&
                                         mmioAscend(file, &riffChunk, 0) == MMSYSERR_NOERROR);
        finished = mmioClose(file, 0) == MMSYSERR_NOERROR && finished;
        file = nullptr;
        if (riffWritten && !finished)
            RepairSizes();
    }
    pcmFormat.reset();
    converter.reset();
}

LONG CSoundFile::ReportMessage(const char* text, LONG code) {
    message = text;
    if (code != 0)
        message += " (ref_code:" + std::to_string(code) + ")";
    return code;
}

bool CSoundFile::Fail() {
    if (file)
        mmioClose(file, 0);
    file = nullptr;
    state = SoundFileState::None;
    return false;
}

} // namespace WaveLibrary
