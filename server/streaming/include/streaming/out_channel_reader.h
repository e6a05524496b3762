// The capture side of the out channel: one read step per wake-up of the
// worker thread, which takes everything the driver added since the last one
// and tells the caller what it found.
//
// Who owns what: the driver writes the ring, writePos, the format and
// lastMessage and adds to unreadBytes; the reader (one worker thread) writes
// readPos and subtracts from unreadBytes. The reader hands each part on in
// place and moves readPos only after the caller has returned from it, so the
// driver does not write over bytes in use unless it laps the reader.
//
// Positions alone cannot tell an empty ring from a full one, so the reader
// also looks at unreadBytes. The driver keeps that counter across streams and
// hosts (it is never reset), so the reader measures what the driver added
// since the reader's own last look: a whole ring added while the positions
// stand still is a full ring, more than a ring means the driver lapped it.
#pragma once

#include <morlenk/exchange_area.h>

#include <atomic>
#include <cstdint>

namespace tolvane::streaming {

// What one read step found, reported in this order: at most one open, then
// lost bytes, then zero, one or two data parts, then at most one close.
class ReadReports {
public:
    // A stream was opened (or is running and its open was missed).
    virtual void StreamOpened(morlenk::StreamFormat format) = 0;
    // The driver wrote this many bytes over unread ones before the parts
    // that follow; they are gone.
    virtual void BytesLost(uint32_t bytes) = 0;
    // Bytes in the ring itself, valid until this call returns. A part may be
    // empty (the tail of a ring that the writer left at its very end).
    virtual void DataPart(const uint8_t* data, uint32_t size) = 0;
    // The stream was closed.
    virtual void StreamClosed() = 0;

protected:
    ~ReadReports() = default;
};

class OutChannelReader {
public:
    // At every connect, before the generation is written: what stands in the
    // channel's counter now is not news.
    void Arm(const morlenk::OutChannel& channel);

    // One wake-up. The caller reads the channel address once per wake-up and
    // passes it here, so a disconnect meanwhile does not move it.
    void ReadStep(morlenk::OutChannel& channel, ReadReports& reports);

    // The current stream's format; sampleRate 0 when no stream is open. Any
    // thread may read it; only the read step changes it. It survives a
    // disconnect, so a reconnect during the stream goes on without an open.
    morlenk::StreamFormat Format() const { return format_.load(std::memory_order_acquire); }
    bool IsStreaming() const { return Format().sampleRate != 0; }

private:
    struct Take;

    void Open(const morlenk::StreamChannel& header, ReadReports& reports);
    Take Find(const morlenk::StreamChannel& header) const;
    void Hand(morlenk::OutChannel& channel, const Take& take, ReadReports& reports);

    std::atomic<morlenk::StreamFormat> format_{morlenk::StreamFormat{}};
    // unreadBytes as it would stand with nothing unread: what the driver has
    // added since is the counter minus this. The worker keeps it; a connect
    // sets it while no worker should run, atomic for one left from before.
    std::atomic<int32_t> counterBase_{0};
};

} // namespace tolvane::streaming
