#include "streaming/in_channel_filler.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace tolvane::streaming {

using morlenk::Load;
using morlenk::Store;

bool PrimeInRing(morlenk::InChannel& channel, const RegionFill& fill) {
    uint32_t ringSize = uint32_t(Load(channel.ringSize));
    int32_t unreadBefore = Load(channel.header.unreadBytes);
    if (ringSize > morlenk::BUFFER_SIZE || Load(channel.header.readPos) != 0 ||
        Load(channel.header.writePos) != 0)
        return false;
    fill(channel.ring, ringSize);
    // The read position is 0 already. The device may have taken a buffer
    // while the ring was being filled: its read position and count then
    // stand, and the next refill fills what it took, so the listener never
    // hears those bytes twice.
    Store(channel.header.writePos, ringSize);
    std::atomic_ref<int32_t>(channel.header.unreadBytes)
        .fetch_add(int32_t(ringSize) - unreadBefore);
    return true;
}

uint32_t RefillInRing(morlenk::InChannel& channel, const RegionFill& fill) {
    uint32_t ringSize = uint32_t(Load(channel.ringSize));
    uint32_t d = Load(channel.header.writePos);
    uint32_t c = uint32_t(Load(channel.header.readPos));
    if (ringSize > morlenk::BUFFER_SIZE || d > ringSize || c > ringSize)
        return 0;
    // Equal positions are a full ring, unless the device took all of it at
    // once (a buffer of the ring's size): then nothing is left unread, and
    // the whole ring is refilled rather than heard again.
    if (d == c && Load(channel.header.unreadBytes) > 0)
        return 0;
    uint32_t total;
    if (d < c) {
        fill(channel.ring + d, c - d);
        total = c - d;
    } else {
        fill(channel.ring + d, ringSize - d); // the tail first
        fill(channel.ring, c);
        total = ringSize - d + c;
    }
    std::atomic_ref<int32_t>(channel.header.unreadBytes).fetch_add(int32_t(total));
    Store(channel.header.writePos, c);
    return total;
}

namespace {

// `length` bytes of the ring from `at`, round its end if need be.
void FillWrapped(morlenk::InChannel& channel, uint32_t ringSize, uint32_t at, uint32_t length,
                 const RegionFill& fill) {
    uint32_t first = std::min(length, ringSize - at);
    fill(channel.ring + at, first);
    if (length > first)
        fill(channel.ring, length - first);
}

} // namespace

std::optional<uint32_t> LeadFiller::Prime(morlenk::InChannel& channel, uint32_t leadMs,
                                          uint32_t limit, const RegionFill& fill) {
    morlenk::StreamFormat format = Load(channel.header.format);
    uint32_t block = std::max(1u, uint32_t(format.bitsPerSample / 8) * format.channels);
    uint32_t filled = 0;
    bool primed = PrimeInRing(channel, [&](uint8_t* ring, uint32_t ringSize) {
        // Whole frames, so that a lead is never shorter than asked and frames
        // stay whole; a ring shorter than a frame is all the lead there is.
        uint64_t frames = (uint64_t(leadMs) * format.sampleRate + 999) / 1000;
        uint32_t most = std::max(ringSize - ringSize % block, std::min(block, ringSize));
        lead_ = uint32_t(std::clamp<uint64_t>(frames * block, std::min(block, ringSize), most));
        block_ = block;
        silence_ = morlenk::SilenceByte(format);
        filled = std::min(lead_, limit - limit % block);
        memset(ring + filled, silence_, ringSize - filled);
        if (filled > 0)
            fill(ring, filled);
        ahead_ = filled;
    });
    if (!primed)
        return std::nullopt;
    return filled;
}

LeadFiller::Refilled LeadFiller::Refill(morlenk::InChannel& channel, uint32_t limit,
                                        const RegionFill& fill) {
    Refilled result;
    uint32_t ringSize = uint32_t(Load(channel.ringSize));
    uint32_t d = Load(channel.header.writePos);
    uint32_t c = uint32_t(Load(channel.header.readPos));
    if (lead_ == 0 || ringSize == 0 || ringSize > morlenk::BUFFER_SIZE || d > ringSize ||
        c > ringSize)
        return result;
    // The device's own value goes back as writePos: it tells a position at
    // the ring's end from its start, and equal values mean a full ring to it.
    uint32_t readPos = c;
    d %= ringSize;
    c %= ringSize;
    // What the device took since the last fill: the positions, or, when they
    // are equal, the count (the fill keeps it at a whole ring) tells nothing
    // from a whole ring or more.
    uint64_t taken = (c + ringSize - d) % ringSize;
    if (taken == 0) {
        int32_t unread = Load(channel.header.unreadBytes);
        if (unread <= 0)
            taken = uint64_t(ringSize) + uint64_t(-int64_t(unread));
    }
    if (taken > ahead_)
        result.missed = uint32_t(std::min<uint64_t>(taken - ahead_, UINT32_MAX));
    ahead_ = taken >= ahead_ ? 0 : ahead_ - uint32_t(taken);
    // Behind the device first (it reads there only a ring later), then the
    // host's bytes from where they end up to the lead.
    uint32_t behind = uint32_t(std::min<uint64_t>(taken, ringSize));
    uint32_t from = behind == ringSize ? c : d;
    FillWrapped(channel, ringSize, from, behind,
                [this](uint8_t* region, uint32_t length) { memset(region, silence_, length); });
    result.filled = std::min(lead_ - ahead_, limit - limit % block_);
    if (result.filled > 0)
        FillWrapped(channel, ringSize, (c + ahead_) % ringSize, result.filled, fill);
    // A host slower than the device: what it took of the region while the
    // host was filling it was heard as the silence the region held. (The
    // next refill counts from beyond the region, so nothing twice.)
    uint32_t moved = (uint32_t(Load(channel.header.readPos)) % ringSize + ringSize - c) % ringSize;
    if (moved > ahead_)
        result.missed += std::min(moved, ahead_ + result.filled) - ahead_;
    ahead_ += result.filled;
    // A top-up alone leaves the positions as they stand (still a full ring to
    // the device; right after priming, writePos the ring's size).
    if (taken > 0) {
        std::atomic_ref<int32_t>(channel.header.unreadBytes).fetch_add(int32_t(taken));
        Store(channel.header.writePos, readPos);
    }
    return result;
}

} // namespace tolvane::streaming
