// The ALSA card back end: a card of the inventory that is an ALSA PCM device,
// named by its ALSA name ("default", "hw:0,0", "pipewire", ...), with a
// playback and a capture direction. Each stream opens the PCM on its own, in
// non-blocking mode, and moves its periods on the stream's card thread
// (alsa_pcm.h).
#pragma once

#include "wdmaud/card_backend.h"

namespace wdmaud {

MMRESULT OpenAlsaPlayback(const platform::cards::Card& card, const WAVEFORMATEX& format,
                          std::unique_ptr<CardPlayback>* stream);
MMRESULT OpenAlsaCapture(const platform::cards::Card& card, const WAVEFORMATEX& format,
                         std::unique_ptr<CardCapture>* stream);
MMRESULT QueryAlsaPlayback(const platform::cards::Card& card, const WAVEFORMATEX& format);
MMRESULT QueryAlsaCapture(const platform::cards::Card& card, const WAVEFORMATEX& format);

} // namespace wdmaud
