#include "streaming/out_channel_reader.h"

namespace tolvane::streaming {
namespace {

using morlenk::BUFFER_SIZE;
using morlenk::Load;
using morlenk::Store;

// A position as the reader may use it: one outside the ring counts as the
// ring's start (as the driver counts it), so no part ever leaves the ring.
uint32_t Position(int64_t value) {
    return (value >= 0 && value <= BUFFER_SIZE) ? uint32_t(value) : 0;
}

// Bytes from read up to write; equal positions are an empty ring.
uint32_t Distance(uint32_t write, uint32_t read) {
    return write >= read ? write - read : BUFFER_SIZE - read + write;
}

int32_t Base(const morlenk::StreamChannel& header) {
    // Positions first: the driver adds to the counter before it moves
    // writePos, so a counter read after them covers at least what they show.
    uint32_t write = Position(Load(header.writePos));
    uint32_t read = Position(Load(header.readPos));
    return int32_t(uint32_t(Load(header.unreadBytes)) - Distance(write, read));
}

} // namespace

// What a read step hands on: parts of the ring, the bytes lost before them,
// where readPos goes and how much comes off the counter.
struct OutChannelReader::Take {
    uint32_t offsets[2] = {0, 0};
    uint32_t sizes[2] = {0, 0};
    int parts = 0;
    uint32_t lost = 0;
    uint32_t newRead = 0;
    uint32_t consumed = 0; // taken plus lost
    int32_t counter = 0;   // unreadBytes as read for this step
};

void OutChannelReader::Arm(const morlenk::OutChannel& channel) {
    counterBase_.store(Base(channel.header), std::memory_order_relaxed);
}

void OutChannelReader::Open(const morlenk::StreamChannel& header, ReadReports& reports) {
    morlenk::StreamFormat format = Load(header.format); // one 32-bit copy
    format_.store(format, std::memory_order_release);
    reports.StreamOpened(format);
}

OutChannelReader::Take OutChannelReader::Find(const morlenk::StreamChannel& header) const {
    Take take;
    uint32_t write = Position(Load(header.writePos));
    uint32_t read = Position(Load(header.readPos));
    take.counter = Load(header.unreadBytes);
    int64_t added =
        int32_t(uint32_t(take.counter) - uint32_t(counterBase_.load(std::memory_order_relaxed)));
    uint32_t distance = Distance(write, read);
    take.newRead = write;
    if (added >= int64_t(BUFFER_SIZE) + distance) {
        // A whole ring more than the positions show: the ring is full, its
        // oldest byte at writePos. (The driver counts a buffer before it moves
        // writePos, so a counter ahead of the positions by less than a ring
        // is a buffer still being written, not a full ring.) Equal positions
        // here are a ring of exactly BUFFER_SIZE new bytes, not an empty one;
        // beyond a ring the driver has lapped the reader.
        take.offsets[0] = write;
        take.sizes[0] = BUFFER_SIZE - write;
        take.offsets[1] = 0;
        take.sizes[1] = write;
        take.parts = 2;
        take.lost = uint32_t(added - BUFFER_SIZE);
        take.consumed = uint32_t(added);
    } else if (write > read) {
        take.offsets[0] = read;
        take.sizes[0] = write - read;
        take.parts = 1;
        take.consumed = write - read;
    } else if (write < read) {
        take.offsets[0] = read;
        take.sizes[0] = BUFFER_SIZE - read;
        take.offsets[1] = 0;
        take.sizes[1] = write;
        take.parts = 2;
        take.consumed = BUFFER_SIZE - read + write;
    }
    return take;
}

void OutChannelReader::Hand(morlenk::OutChannel& channel, const Take& take, ReadReports& reports) {
    if (take.lost > 0)
        reports.BytesLost(take.lost);
    for (int part = 0; part < take.parts; ++part)
        reports.DataPart(channel.ring + take.offsets[part], take.sizes[part]);
    morlenk::StreamChannel& header = channel.header;
    Store(header.readPos, int32_t(take.newRead));
    std::atomic_ref<int32_t>(header.unreadBytes).fetch_sub(int32_t(take.consumed));
    counterBase_.store(int32_t(uint32_t(take.counter) - take.consumed), std::memory_order_relaxed);
}

void OutChannelReader::ReadStep(morlenk::OutChannel& channel, ReadReports& reports) {
    morlenk::StreamChannel& header = channel.header;
    switch (Load(header.lastMessage)) {
    case int32_t(WOM_OPEN):
        // The open zeroed the positions; what the counter still holds of
        // the last stream was dropped with them.
        counterBase_.store(Base(header), std::memory_order_relaxed);
        Open(header, reports);
        break;
    case int32_t(WOM_DONE): {
        if (!IsStreaming())
            Open(header, reports); // the open was missed
        Take take = Find(header);
        if (take.parts > 0)
            Hand(channel, take, reports);
        break;
    }
    case int32_t(WOM_CLOSE): {
        // The wake-ups of the stream's last buffers may have merged into the
        // close's one: their bytes are handed on before the close.
        Take take = Find(header);
        if (take.parts > 0) {
            if (!IsStreaming())
                Open(header, reports);
            Hand(channel, take, reports);
        }
        // A second wake-up that still finds the close (its signal came after
        // the one that reported it) closes nothing.
        if (IsStreaming()) {
            morlenk::StreamFormat format = Format();
            format.sampleRate = 0;
            format_.store(format, std::memory_order_release);
            reports.StreamClosed();
        }
        break;
    }
    default:
        break;
    }
}

} // namespace tolvane::streaming
