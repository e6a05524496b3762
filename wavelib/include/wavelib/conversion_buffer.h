// The conversion buffers: blocks of audio from one wave format into another.
// Calling order: SetSource, Open, Prepare once, then Convert and GetOutput in
// turns; destroying a buffer closes it. Formats passed in must outlive it.
#pragma once

#include <platform/mmsystem.h>

namespace WaveLibrary {

class CCBufferBase {
public:
    virtual ~CCBufferBase() = default;
    // 0 when the conversion from the source format to destFormat is open.
    virtual LONG Open(WAVEFORMATEX* destFormat) = 0;
    virtual LONG SetSource(WAVEFORMATEX* sourceFormat) = 0;
    // Sizes the working buffers from one of the counts (the other is 0);
    // returns the counterpart size, or a negative error.
    virtual LONG Prepare(LONG sourceBytes, LONG destBytes) = 0;
    // Hands out the bytes produced so far, each byte once; -1 when none.
    virtual LONG GetOutput(BYTE** data, LONG* length) = 0;
    virtual LONG Convert(const BYTE* data, LONG length) = 0;
    virtual void Close() = 0;

    WAVEFORMATEX* sourceFormat = nullptr;
    WAVEFORMATEX* destFormat = nullptr;
};

} // namespace WaveLibrary
