// The converter a sound file uses: the platform's compression manager first,
// the library's own OKI ADPCM converter when the manager cannot convert.
#pragma once

#include "wavelib/conversion_buffer.h"

#include <memory>

namespace WaveLibrary {

class CCBufferManager : public CCBufferBase {
public:
    CCBufferManager();
    ~CCBufferManager() override { Close(); }

    // ACMERR_NOTPOSSIBLE (512) from the compression manager makes it try the
    // ADPCM converter; any other result is returned as it is.
    LONG Open(WAVEFORMATEX* destFormat) override;
    LONG SetSource(WAVEFORMATEX* sourceFormat) override;
    LONG Prepare(LONG sourceBytes, LONG destBytes) override;
    LONG GetOutput(BYTE** data, LONG* length) override;
    LONG Convert(const BYTE* data, LONG length) override;
    // Destroys the inner buffer; later calls fail (GetOutput with -1).
    void Close() override;

    std::unique_ptr<CCBufferBase> inner;
};

} // namespace WaveLibrary
