// A conversion through the platform's compression manager.
#pragma once

#include "wavelib/conversion_buffer.h"

#include <platform/msacm.h>

namespace WaveLibrary {

class CACMBuffer : public CCBufferBase {
public:
    ~CACMBuffer() override { Close(); }

    LONG Open(WAVEFORMATEX* destFormat) override;
    LONG SetSource(WAVEFORMATEX* sourceFormat) override;
    // The source block is 1.5 times the source size asked for, so that bytes
    // carried over from one conversion still leave room for a full block.
    LONG Prepare(LONG sourceBytes, LONG destBytes) override;
    LONG GetOutput(BYTE** data, LONG* length) override;
    // A block larger than the free room in the source block is cut.
    LONG Convert(const BYTE* data, LONG length) override;
    void Close() override;

    HACMSTREAM stream = nullptr;
    MMRESULT lastResult = MMSYSERR_NOERROR;
    // dwUser carries the bytes left over by the last conversion (kept at the
    // start of pbSrc), dwSrcUser the size of the source block. cbStruct is 0
    // while no header is prepared.
    ACMSTREAMHEADER header{};

private:
    void ReleaseHeader();
};

} // namespace WaveLibrary
