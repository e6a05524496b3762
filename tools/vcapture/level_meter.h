// The monitor's live line: the stream's format, the bytes so far and the
// peak level of what came since the last update.
#pragma once

#include <cstdint>
#include <string>

class LevelMeter {
public:
    void Start(uint32_t rate, uint16_t bits, uint16_t channels);
    // Takes the peak of a chunk of PCM samples (8 bits unsigned, wider signed
    // little-endian).
    void Add(const uint8_t* data, uint32_t size);
    // "44100 Hz 16 bit 2 ch  1.5 MB  [########            ]  -12.0 dB"; the
    // peak starts again afterwards.
    std::string Line();
    uint64_t bytes() const { return bytes_; }

private:
    uint32_t rate_ = 0;
    uint16_t bits_ = 0, channels_ = 0;
    uint64_t bytes_ = 0;
    double peak_ = 0; // 0 … 1 of full scale
};
