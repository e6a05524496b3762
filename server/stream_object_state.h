// What both streaming objects keep alike: the wave-format object made at
// construction. (The stream mode is the hidden window's one atomic, which the
// worker reads at every delivery.)
#pragma once

#include <tolvane/tolvane.h>

namespace tolvane {

class StreamObjectState {
public:
    // Makes the wave-format object with an all-zero 18-byte record; without
    // one (its creation failed) tells the user and goes on.
    StreamObjectState();
    ~StreamObjectState();
    StreamObjectState(const StreamObjectState&) = delete;
    StreamObjectState& operator=(const StreamObjectState&) = delete;

    // The wave-format object with a reference for the caller (null without one).
    HRESULT GetWaveFormat(IWAVEFORMATEX** format) const;

    IWAVEFORMATEX* waveFormat = nullptr;
};

} // namespace tolvane
