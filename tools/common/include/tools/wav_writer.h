// Writes a PCM RIFF WAVE file through the platform's mmio calls, as programs
// that record into files do: the header (tools/wav_header.h) at once, the
// sound as it comes, the sizes at the end.
#pragma once

#include <platform/mmio.h>

#include <cstdint>
#include <string>

namespace tools {

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // False with *error set when the file cannot be made.
    bool Create(const std::string& path, const WAVEFORMATEX& format, std::string* error);
    bool Write(const char* data, DWORD size);
    // Evens an odd data chunk with a pad byte, as RIFF asks, writes the
    // sizes and closes the file.
    bool Finish();

private:
    bool WriteHeader(bool padded);

    HMMIO file_ = nullptr;
    WAVEFORMATEX format_{};
    uint64_t bytes_ = 0;
};

} // namespace tools
