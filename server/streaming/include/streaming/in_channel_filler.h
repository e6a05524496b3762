// The injection side of the in channel: how a host keeps the record ring full,
// priming the whole ring at a stream's open and refilling exactly what the
// device took at each wake-up after; or, with a lead (LeadFiller), keeps only
// that much of the host's audio ahead of the device and silence beyond it.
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
#include <optional>

namespace tolvane::streaming {

// Fills `length` bytes at `region` of the ring with the host's audio.
using RegionFill = std::function<void(uint8_t* region, uint32_t length)>;

// Fills the whole ring when the stream has neither been read nor written yet;
// whether it did.
bool PrimeInRing(morlenk::InChannel& channel, const RegionFill& fill);

// Refills what the device took since the last fill, in at most two regions,
// the ring's tail first; the bytes filled.
uint32_t RefillInRing(morlenk::InChannel& channel, const RegionFill& fill);

// A ring kept `lead` bytes ahead of the device rather than a whole ring, so a
// host's byte is heard a lead after it was written, not a ring after. The
// device treats equal positions as a full ring, so the ring stays "full" to
// it: the lead's bytes are the host's, the rest silence, and writePos stays
// at readPos. A device that takes more than the host's bytes between two
// refills (the host was late) reads that silence, never bytes heard before.
//
// Each fill asks for at most `limit` bytes (whole blocks): a host that says
// how much it holds is asked for no more, so the lead holds only its real
// bytes, and a refill without the device having taken anything tops the
// lead up with what the host has gained since.
class LeadFiller {
public:
    struct Refilled {
        uint32_t filled = 0; // the host's bytes asked for
        uint32_t missed = 0; // bytes the device took past the host's, heard as silence
    };
    static constexpr uint32_t kNoLimit = UINT32_MAX;

    // At a stream's open, through PrimeInRing: the lead is `leadMs` of the
    // channel's format in whole frames, never shorter than asked, at least a
    // frame and at most the ring; the rest of the ring is silence. The host's
    // bytes asked for, or nothing when it did not prime.
    std::optional<uint32_t> Prime(morlenk::InChannel& channel, uint32_t leadMs, uint32_t limit,
                                  const RegionFill& fill);
    // At each wake-up after: silence where the device took, then the host's
    // audio from where it ends, up to the lead.
    Refilled Refill(morlenk::InChannel& channel, uint32_t limit, const RegionFill& fill);

    uint32_t lead() const { return lead_; }

private:
    uint32_t lead_ = 0;
    uint32_t block_ = 1;
    uint8_t silence_ = 0;
    uint32_t ahead_ = 0; // the host's bytes ahead of the device after the last fill
};

} // namespace tolvane::streaming
