#include "tools/wav_reader.h"

#include "tools/files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tools {
namespace {

std::string Hex(WORD tag) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", tag);
    return text;
}

// The block alignment must match the other fields: 2 channels of 16 bits need 4 bytes.
bool Plausible(const WAVEFORMATEX& format) {
    return format.nChannels >= 1 && format.nChannels <= 8 && format.nSamplesPerSec > 0 &&
           format.wBitsPerSample >= 8 && format.wBitsPerSample <= 32 &&
           format.wBitsPerSample % 8 == 0 &&
           format.nBlockAlign == format.nChannels * format.wBitsPerSample / 8;
}

} // namespace

WavReader::~WavReader() {
    if (file_)
        mmioClose(file_, 0);
}

bool WavReader::Open(const std::string& path, std::string* error) {
    if (std::string why = tools::NotARegularFile(path); !why.empty()) {
        *error = why; // a FIFO would hold the open until somebody writes to it
        return false;
    }
    std::string name = path;
    file_ = mmioOpenA(name.data(), nullptr, MMIO_READ | MMIO_ALLOCBUF);
    if (!file_) {
        // mmio gives no reason; the file system does.
        *error = "cannot open \"" + path +
                 "\": " + (access(path.c_str(), R_OK) != 0 ? strerror(errno) : "mmio refused it");
        return false;
    }
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    if (mmioDescend(file_, &riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR) {
        *error = "\"" + path + "\" is not a RIFF WAVE file";
        return false;
    }
    MMCKINFO chunk{};
    chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
    if (mmioDescend(file_, &chunk, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR ||
        chunk.cksize < sizeof(PCMWAVEFORMAT)) {
        *error = "\"" + path + "\" has no usable format chunk";
        return false;
    }
    LONG wanted = LONG(std::min<DWORD>(chunk.cksize, sizeof format_));
    if (mmioRead(file_, reinterpret_cast<HPSTR>(&format_), wanted) != wanted) {
        *error = "cannot read the format of \"" + path + "\"";
        return false;
    }
    if (format_.wFormatTag != WAVE_FORMAT_PCM) {
        *error = "\"" + path + "\" holds format " + Hex(format_.wFormatTag) +
                 ", not PCM: only PCM files are played";
        return false;
    }
    format_.cbSize = 0;
    if (!Plausible(format_)) {
        *error = "\"" + path + "\" has a damaged PCM format";
        return false;
    }
    mmioAscend(file_, &chunk, 0);
    chunk = MMCKINFO{};
    chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
    if (mmioDescend(file_, &chunk, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) {
        *error = "\"" + path + "\" has no data chunk";
        return false;
    }
    dataBytes_ = left_ = chunk.cksize;
    return true;
}

DWORD WavReader::Read(char* data, DWORD size) {
    // The limit of left_ keeps chunks after the sound from being read as sound. With 10000 bytes
    // left, reads of 4096 give 4096, 4096, 1808 and then 0.
    LONG got = mmioRead(file_, data, LONG(std::min(size, left_)));
    // A read error counts as the end, and so does a file shorter than its header says.
    if (got <= 0) {
        left_ = 0;
        return 0;
    }
    left_ -= DWORD(got);
    return DWORD(got);
}

} // namespace tools
