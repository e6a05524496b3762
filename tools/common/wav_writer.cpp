#include "tools/wav_writer.h"

#include "tools/wav_header.h"

namespace tools {

WavWriter::~WavWriter() {
    if (file_)
        mmioClose(file_, 0);
}

bool WavWriter::Create(const std::string& path, const WAVEFORMATEX& format, std::string* error) {
    std::string name = path;
    file_ = mmioOpenA(name.data(), nullptr, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
    if (!file_) {
        *error = "cannot create \"" + path + "\"";
        return false;
    }
    format_ = format;
    bytes_ = 0;
    bool written = WriteHeader(false);
    if (!written)
        *error = "cannot write \"" + path + "\"";
    return written;
}

bool WavWriter::Write(const char* data, DWORD size) {
    if (mmioWrite(file_, data, LONG(size)) != LONG(size))
        return false;
    bytes_ += size;
    return true;
}

bool WavWriter::Finish() {
    bool evened = (bytes_ & 1) == 0 || mmioWrite(file_, "", 1) == 1;
    bool ended = evened && mmioSeek(file_, 0, SEEK_SET) == 0 && WriteHeader(true);
    bool closed = mmioClose(file_, 0) == MMSYSERR_NOERROR;
    file_ = nullptr;
    return ended && closed;
}

bool WavWriter::WriteHeader(bool padded) {
    auto header = WavHeader(format_, bytes_, padded);
    return mmioWrite(file_, reinterpret_cast<const char*>(header.data()), LONG(header.size())) ==
           LONG(header.size());
}

} // namespace tools
