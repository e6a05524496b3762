// The table of card back ends.
#include "wdmaud/alsa_card.h"
#include "wdmaud/card_backend.h"
#include "wdmaud/simulated_card.h"

namespace wdmaud {
namespace {

// The simulated row names no query functions, so both stay null: by the CardBackend contract it
// takes every format the front accepts.
constexpr CardBackend kBackends[] = {
    {platform::cards::kSimulatedBackend, OpenSimulatedPlayback, OpenSimulatedCapture},
    {platform::cards::kAlsaBackend, OpenAlsaPlayback, OpenAlsaCapture, QueryAlsaPlayback,
     QueryAlsaCapture},
};

} // namespace

// The result points into the static table, so callers must not free it.
const CardBackend* FindBackend(std::string_view name) {
    for (const CardBackend& backend : kBackends)
        if (name == backend.name)
            return &backend;
    return nullptr;
}

} // namespace wdmaud
