// What both streaming objects keep alike: the stream mode and the
// wave-format object made at construction.
#pragma once

#include <tolvane/tolvane.h>

#include <cstdint>

namespace tolvane {

class StreamObjectState {
public:
    // Makes the wave-format object with an all-zero 18-byte record; without
    // one (its creation failed) tells the user and goes on.
    StreamObjectState();
    ~StreamObjectState();
    StreamObjectState(const StreamObjectState&) = delete;
    StreamObjectState& operator=(const StreamObjectState&) = delete;

    HRESULT GetStreamMode(STREAM_MODE* mode) const;
    // Any value is kept; only SingleThreaded selects delivery through the window.
    HRESULT SetStreamMode(STREAM_MODE mode);
    // The wave-format object with a reference for the caller (null without one).
    HRESULT GetWaveFormat(IWAVEFORMATEX** format) const;

    int32_t streamMode = SingleThreaded;
    IWAVEFORMATEX* waveFormat = nullptr;
};

} // namespace tolvane
