#include "wdmaud/simulated_source.h"

#include <platform/kernel.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

namespace wdmaud {

using platform::cards::SourceSetting;

SimulatedSource::SimulatedSource(const SourceSetting& setting, const WAVEFORMATEX& format)
    : setting_(setting), format_(format) {}

SimulatedSource::~SimulatedSource() {
    if (fd_ >= 0)
        close(fd_);
}

MMRESULT SimulatedSource::Open(const SourceSetting& setting, const WAVEFORMATEX& format,
                               std::unique_ptr<SimulatedSource>* source) {
    std::unique_ptr<SimulatedSource> made(new SimulatedSource(setting, format));
    if (setting.kind == SourceSetting::Kind::File) {
        // Without blocking, and only a regular file: a FIFO would hold the
        // recorder's open until somebody writes to it.
        made->fd_ = open(setting.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat info {};
        if (made->fd_ < 0 || fstat(made->fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
            OutputDebugStringA(
                ("wdmaud: the source \"" + setting.path + "\" is not a readable regular file\n")
                    .c_str());
            return MMSYSERR_ERROR;
        }
        made->fileSize_ = uint64_t(info.st_size);
    }
    *source = std::move(made);
    return MMSYSERR_NOERROR;
}

void SimulatedSource::Fill(BYTE* data, DWORD size) {
    switch (setting_.kind) {
    case SourceSetting::Kind::Silence:
        std::memset(data, Silence(), size);
        break;
    case SourceSetting::Kind::Counter:
        for (DWORD i = 0; i < size; ++i)
            data[i] = BYTE(offset_ + i);
        break;
    case SourceSetting::Kind::Sine:
        FillTone(data, size);
        break;
    case SourceSetting::Kind::File:
        FillFile(data, size);
        break;
    }
    offset_ += size;
}

// The same sample in every channel, at 80% of full scale. Works byte by byte
// from the stream offset, so a period may start or end inside a frame.
void SimulatedSource::FillTone(BYTE* data, DWORD size) {
    const unsigned bytesPerSample = format_.wBitsPerSample / 8;
    uint64_t frame = UINT64_MAX;
    BYTE sample[2] = {};
    for (DWORD i = 0; i < size; ++i) {
        uint64_t offset = offset_ + i;
        if (offset / format_.nBlockAlign != frame) {
            frame = offset / format_.nBlockAlign;
            // The phase is taken modulo one period of the tone, so it stays exact
            // however long the stream runs.
            double rate = format_.nSamplesPerSec;
            double phase =
                2 * std::numbers::pi * std::fmod(double(frame) * setting_.hz, rate) / rate;
            double value = 0.8 * std::sin(phase);
            if (bytesPerSample == 1) {
                sample[0] = BYTE(128 + std::lround(value * 127));
            } else {
                auto level = uint16_t(int16_t(std::lround(value * 32767)));
                sample[0] = BYTE(level & 0xFF);
                sample[1] = BYTE(level >> 8);
            }
        }
        data[i] = sample[offset % format_.nBlockAlign % bytesPerSample];
    }
}

// An empty file records silence; a file that can no longer be read records
// silence for what is missing.
void SimulatedSource::FillFile(BYTE* data, DWORD size) {
    DWORD done = 0;
    while (done < size && fileSize_ > 0) {
        uint64_t at = (offset_ + done) % fileSize_;
        size_t wanted = size_t(std::min<uint64_t>(size - done, fileSize_ - at));
        ssize_t got = pread(fd_, data + done, wanted, off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += DWORD(got);
    }
    std::memset(data + done, Silence(), size - done);
}

} // namespace wdmaud
