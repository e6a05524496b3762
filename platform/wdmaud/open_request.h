// What the open of a stream of either direction brings, checked.
#pragma once

#include "wdmaud/devices.h"
#include "wdmaud/wave_stream.h"

namespace wdmaud {

struct OpenRequest {
    platform::cards::Card card;
    WAVEFORMATEX format{};
    StreamClient client;
    DWORD_PTR* instance = nullptr; // where the stream's value goes
    bool query = false;            // WAVE_FORMAT_QUERY: only the format is checked
};

// Reads WODM_OPEN / WIDM_OPEN: p1 the open description, p2 the flags, user
// the instance address. The card is the one dnDevNode names, or device
// `device` over all cards when it is 0. Answers, in this order: INVALPARAM,
// INVALFLAG, BADDEVICEID, the card's FailOpen value, BADFORMAT.
MMRESULT ReadOpen(Direction direction, UINT device, DWORD_PTR user, DWORD_PTR p1, DWORD_PTR p2,
                  OpenRequest* request);

} // namespace wdmaud
