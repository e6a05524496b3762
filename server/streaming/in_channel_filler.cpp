#include "streaming/in_channel_filler.h"

#include <atomic>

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

} // namespace tolvane::streaming
