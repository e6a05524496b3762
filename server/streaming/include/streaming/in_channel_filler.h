// The injection side of the in channel: how a host keeps the record ring full,
// priming the whole ring at a stream's open and refilling exactly what the
// device took at each wake-up after.
//
// Who owns what: the driver writes the format, ringSize and readPos and
// subtracts from unreadBytes as it takes; the filler (one host thread) writes
// the ring and writePos and adds to unreadBytes. Each position and the ring
// size is read once per call, and a value the driver would not write makes
// the call do nothing.
#pragma once

#include <morlenk/exchange_area.h>

#include <cstdint>
#include <functional>

namespace tolvane::streaming {

// Fills `length` bytes at `region` of the ring with the host's audio.
using RegionFill = std::function<void(uint8_t* region, uint32_t length)>;

// Fills the whole ring when the stream has neither been read nor written yet;
// whether it did.
bool PrimeInRing(morlenk::InChannel& channel, const RegionFill& fill);

// Refills what the device took since the last fill, in at most two regions,
// the ring's tail first; the bytes filled.
uint32_t RefillInRing(morlenk::InChannel& channel, const RegionFill& fill);

} // namespace tolvane::streaming
