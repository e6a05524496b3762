// Reads the sound of a RIFF WAVE file through the platform's mmio calls, as
// programs that play files do: the PCM format, then the data chunk.
#pragma once

#include <platform/mmio.h>

#include <string>

namespace tools {

class WavReader {
public:
    WavReader() = default;
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    // False with *error set for a missing or unreadable file, one that is not
    // RIFF WAVE, and sound that is not PCM.
    bool Open(const std::string& path, std::string* error);

    const WAVEFORMATEX& format() const { return format_; }
    DWORD dataBytes() const { return dataBytes_; }

    // Up to `size` bytes of sound; 0 at its end.
    DWORD Read(char* data, DWORD size);

private:
    HMMIO file_ = nullptr;
    WAVEFORMATEX format_{};
    DWORD dataBytes_ = 0;
    DWORD left_ = 0;
};

} // namespace tools
