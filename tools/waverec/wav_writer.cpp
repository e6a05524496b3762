/*
 * Builds the file as nested chunks: Create leaves the RIFF and data chunks open, Write appends
 * samples, and Finish closes both, so the calls must come in that order.
 */
#include <waverec/wav_writer.h>

namespace waverec {

// After Finish file_ is null, so the file is not closed twice.
WavWriter::~WavWriter() {
    if (file_)
        mmioClose(file_, 0);
}

bool WavWriter::Create(const std::string& path, const WAVEFORMATEX& format, std::string* error) {
    // mmioOpenA takes a non-const name, hence the copy.
    std::string name = path;
    file_ = mmioOpenA(name.data(), nullptr, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
    if (!file_) {
        *error = "cannot create \"" + path + "\"";
        return false;
    }
    riff_.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    MMCKINFO fmt{};
    fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
    data_.ckid = mmioFOURCC('d', 'a', 't', 'a');
    const LONG fmtSize = sizeof(PCMWAVEFORMAT); // a PCM file's format has no extra bytes
    // && stops at the first failure; file_ then stays open for the destructor.
    bool written = mmioCreateChunk(file_, &riff_, MMIO_CREATERIFF) == MMSYSERR_NOERROR &&
                   mmioCreateChunk(file_, &fmt, 0) == MMSYSERR_NOERROR &&
                   mmioWrite(file_, reinterpret_cast<const char*>(&format), fmtSize) == fmtSize &&
                   mmioAscend(file_, &fmt, 0) == MMSYSERR_NOERROR &&
                   mmioCreateChunk(file_, &data_, 0) == MMSYSERR_NOERROR;
    if (!written)
        *error = "cannot write \"" + path + "\"";
    return written;
}

bool WavWriter::Write(const char* data, DWORD size) {
    return mmioWrite(file_, data, LONG(size)) == LONG(size);
}

bool WavWriter::Finish() {
    // The inner chunk ends first, since the RIFF size covers it; the file is closed even if this
    // fails.
    bool ended = mmioAscend(file_, &data_, 0) == MMSYSERR_NOERROR &&
                 mmioAscend(file_, &riff_, 0) == MMSYSERR_NOERROR;
    bool closed = mmioClose(file_, 0) == MMSYSERR_NOERROR;
    file_ = nullptr;
    return ended && closed;
}

} // namespace waverec
