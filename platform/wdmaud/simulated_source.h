// What a simulated card records: silence, a tone, a counting byte pattern or
// a file's raw bytes looped, each continuing where the last period ended.
#pragma once

#include <cards/sinks_and_sources.h>
#include <platform/mmsystem.h>

#include <cstdint>
#include <memory>

namespace wdmaud {

class SimulatedSource {
public:
    // MMSYSERR_ERROR when a file source cannot be read.
    static MMRESULT Open(const platform::cards::SourceSetting& setting, const WAVEFORMATEX& format,
                         std::unique_ptr<SimulatedSource>* source);
    ~SimulatedSource();
    SimulatedSource(const SimulatedSource&) = delete;
    SimulatedSource& operator=(const SimulatedSource&) = delete;

    void Fill(BYTE* data, DWORD size);

private:
    SimulatedSource(const platform::cards::SourceSetting& setting, const WAVEFORMATEX& format);
    BYTE Silence() const { return format_.wBitsPerSample == 8 ? 0x80 : 0x00; }
    void FillTone(BYTE* data, DWORD size);
    void FillFile(BYTE* data, DWORD size);

    platform::cards::SourceSetting setting_;
    WAVEFORMATEX format_;
    uint64_t offset_ = 0; // bytes produced since the open
    int fd_ = -1;
    uint64_t fileSize_ = 0;
};

} // namespace wdmaud
