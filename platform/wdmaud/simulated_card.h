// The simulated card back end: a clock of its own with a speed factor,
// playback into a discarding or a file sink, recording from a simulated source.
#pragma once

#include "wdmaud/card_backend.h"

namespace wdmaud {

MMRESULT OpenSimulatedPlayback(const platform::cards::Card& card, const WAVEFORMATEX& format,
                               std::unique_ptr<CardPlayback>* stream);
MMRESULT OpenSimulatedCapture(const platform::cards::Card& card, const WAVEFORMATEX& format,
                              std::unique_ptr<CardCapture>* stream);

} // namespace wdmaud
