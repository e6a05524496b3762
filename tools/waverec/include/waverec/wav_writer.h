// Writes a PCM RIFF WAVE file through the platform's mmio calls: the RIFF
// and format chunks at once, the data chunk as it comes, sizes at the end.
#pragma once

#include <platform/mmio.h>

#include <string>

namespace waverec {

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // False with *error set when the file cannot be made.
    bool Create(const std::string& path, const WAVEFORMATEX& format, std::string* error);
    bool Write(const char* data, DWORD size);
    // Ends the chunks and closes the file.
    bool Finish();

private:
    HMMIO file_ = nullptr;
    MMCKINFO riff_{};
    MMCKINFO data_{};
};

} // namespace waverec
