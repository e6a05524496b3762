// The library's own converter between 16-bit PCM and OKI ADPCM (format tag
// 0x0017) at one sample rate. Two channels are coded as one interleaved
// sequence of samples with a single codec state.
#pragma once

#include "wavelib/conversion_buffer.h"
#include "wavelib/oki_adpcm.h"

#include <memory>

namespace WaveLibrary {

class CADPCMBuffer : public CCBufferBase {
public:
    ~CADPCMBuffer() override { Close(); }

    LONG Open(WAVEFORMATEX* destFormat) override;
    // Keeps a copy of the format (18 + cbSize bytes).
    LONG SetSource(WAVEFORMATEX* sourceFormat) override;
    // Allocates nothing; converts a size between the two sides.
    LONG Prepare(LONG sourceBytes, LONG destBytes) override;
    LONG GetOutput(BYTE** data, LONG* length) override;
    LONG Convert(const BYTE* data, LONG length) override;
    void Close() override;

    LONG direction = -1; // -1 undecided, 1 decode (ADPCM to PCM), 0 encode
    AdpcmState codecState{};
    std::unique_ptr<BYTE[]> output;
    LONG outputCapacity = 0;
    LONG outputLength = 0;

private:
    bool Reserve(long long bytes);
    std::unique_ptr<BYTE[]> sourceCopy_;
};

} // namespace WaveLibrary
