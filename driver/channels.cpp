#include "morlenk/channels.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace morlenk {
namespace {

constexpr DWORD kEventRights = SYNCHRONIZE | EVENT_MODIFY_STATE;

// A position as the driver may use it: one that a host left outside the ring
// counts as the ring's start, so no copy ever reaches outside it.
uint32_t Position(int64_t value, uint32_t limit) {
    return (value >= 0 && value <= limit) ? uint32_t(value) : 0;
}

// Both sides change the counter, so each change is one atomic step: a plain
// read and write here could undo the host's change made in between.
void AddTo(int32_t& counter, uint32_t amount) {
    std::atomic_ref<int32_t>(counter).fetch_add(int32_t(amount));
}

void SubtractFrom(int32_t& counter, uint32_t amount) {
    std::atomic_ref<int32_t>(counter).fetch_sub(int32_t(amount));
}

// Opens the event anew when the host's generation changed; whether a host is there.
bool RefreshEvent(StreamChannel& header, EventLink& link) {
    int32_t generation = Load(header.generation);
    if (generation != link.seenGeneration) {
        if (link.event)
            CloseHandle(link.event);
        link.event = OpenEventA(kEventRights, FALSE, link.name);
        link.seenGeneration = generation;
    }
    return link.event != nullptr;
}

// The host of the generation in use died: one relaxed load, set by the
// recording process's watch on a thread of its own.
bool Abandoned(const EventLink& link) {
    int32_t abandoned = link.abandonedGeneration.load(std::memory_order_relaxed);
    return abandoned != 0 && abandoned == link.seenGeneration;
}

void TryOpenEvent(EventLink& link) {
    if (!link.event)
        link.event = OpenEventA(kEventRights, FALSE, link.name);
}

void SignalAndForget(EventLink& link) {
    if (!link.event)
        return;
    SetEvent(link.event);
    CloseHandle(link.event);
    link.event = nullptr;
}

void StoreFormat(StreamChannel& header, const WAVEFORMATEX& format) {
    Store(header.format, FormatOf(format));
}

// The in stream's start, as a host sees it: positions zeroed, the ring in use
// silence (of the stored format), and then the open.
void StartRing(InChannel& channel, uint32_t ringSize) {
    StreamChannel& header = channel.header;
    Store(header.readPos, 0);
    Store(header.writePos, 0u);
    ringSize = std::min(ringSize, BUFFER_SIZE);
    memset(channel.ring, SilenceByte(Load(header.format)), ringSize);
    // Last, so that a host that sees the open also sees the ring's silence.
    Store(header.lastMessage, int32_t(WIM_OPEN));
}

// Samples are mixed in blocks copied to aligned locals, which the compiler
// turns into vector code; the recorded bytes need no alignment.
constexpr uint32_t kMixBlock = 256;
static_assert(std::endian::native == std::endian::little, "samples are little-endian");

void Mix8(uint8_t* recorded, const uint8_t* injected, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        recorded[i] =
            uint8_t(std::clamp((int(recorded[i]) + int(injected[i]) - 255) / 2 + 127, 0, 255));
}

void Mix16(uint8_t* recorded, const uint8_t* injected, uint32_t samples) {
    int16_t a[kMixBlock], b[kMixBlock];
    while (samples > 0) {
        uint32_t n = std::min(samples, kMixBlock);
        memcpy(a, recorded, n * 2);
        memcpy(b, injected, n * 2);
        for (uint32_t i = 0; i < n; ++i)
            a[i] = int16_t(std::clamp((int(a[i]) + int(b[i])) / 2, -32767, 32767));
        memcpy(recorded, a, n * 2);
        recorded += n * 2;
        injected += n * 2;
        samples -= n;
    }
}

} // namespace

StreamFormat FormatOf(const WAVEFORMATEX& format) {
    StreamFormat result{};
    result.channels = uint8_t(format.nChannels & 0xFF);
    result.bitsPerSample =
        result.channels ? uint8_t((uint32_t(format.nBlockAlign) * 8) / result.channels) : 0;
    result.sampleRate = uint16_t(format.nSamplesPerSec & 0xFFFF);
    return result;
}

void MixSamples(uint8_t* recorded, const uint8_t* injected, uint32_t bytes, bool eightBit) {
    if (eightBit)
        Mix8(recorded, injected, bytes);
    else
        Mix16(recorded, injected, bytes / 2); // a trailing odd byte stays as recorded
}

void OpenOutStream(OutChannel& channel, EventLink& link, const WAVEFORMATEX& format) {
    StreamChannel& header = channel.header;
    StoreFormat(header, format);
    TryOpenEvent(link);
    Store(header.lastMessage, int32_t(WOM_OPEN));
    Store(header.writePos, 0u);
    Store(header.readPos, 0);
    if (link.event) {
        link.seenGeneration = Load(header.generation);
        SetEvent(link.event);
    }
}

void AddPlayedBuffer(OutChannel& channel, EventLink& link, const void* data, uint32_t length) {
    StreamChannel& header = channel.header;
    if (!RefreshEvent(header, link))
        return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t start = Position(Load(header.writePos), BUFFER_SIZE);
    bool lap = length > BUFFER_SIZE;
    if (lap) {
        // The ring cannot hold it, and handing it on in pieces would mean
        // waiting here for the host. So it goes in as if written through the
        // ring: its last BUFFER_SIZE bytes stay, oldest at writePos, and the
        // counter grows by its whole length, so the host's reader sees a lap
        // and reports every overwritten byte as lost, in stream order.
        OutputDebugStringA("\n dwSize>BUFFER_SIZE");
        uint32_t overwritten = length - BUFFER_SIZE;
        AddTo(header.unreadBytes, overwritten);
        bytes += overwritten;
        length = BUFFER_SIZE;
    }
    uint32_t write = start;
    uint32_t first = std::min(BUFFER_SIZE - write, length);
    memcpy(channel.ring + write, bytes, first);
    write += first;
    AddTo(header.unreadBytes, first);
    uint32_t rest = length - first;
    if (rest > 0) {
        memcpy(channel.ring, bytes + first, rest);
        AddTo(header.unreadBytes, rest);
        write = rest;
    }
    // A lap ends exactly where it began (0 stays 0, not the ring's end), so a
    // host that had caught up finds equal positions and the counter a lap and
    // more ahead.
    if (lap)
        write = start;
    Store(header.writePos, write);
    Store(header.lastMessage, int32_t(WOM_DONE));
    SetEvent(link.event);
}

void CloseOutStream(OutChannel& channel, EventLink& link) {
    Store(channel.header.lastMessage, int32_t(WOM_CLOSE));
    SignalAndForget(link);
}

void OpenInStream(InChannel& channel, EventLink& link, const WAVEFORMATEX& format) {
    StoreFormat(channel.header, format);
    uint32_t ringSize = std::min(format.nAvgBytesPerSec >> 1, BUFFER_SIZE);
    Store(channel.ringSize, int32_t(ringSize));
    StartRing(channel, ringSize);
    TryOpenEvent(link);
    if (link.event) {
        link.seenGeneration = Load(channel.header.generation);
        SetEvent(link.event);
    }
}

void TakeRecordedData(InChannel& channel, EventLink& link, uint8_t* buffer, uint32_t& count) {
    StreamChannel& header = channel.header;
    if (!RefreshEvent(header, link))
        return;
    if (Abandoned(link)) {
        // The dead host's ring is stale, some of it heard already: the stream
        // starts afresh at once, from a ring of silence and an open, so that
        // the next host finds them whenever it connects, before any buffer
        // could take its first bytes or wipe them.
        if (!link.afterAbandoned)
            StartRing(channel, uint32_t(Load(channel.ringSize)));
        link.afterAbandoned = true;
        return;
    }
    if (link.afterAbandoned) {
        // The next host. One that has not filled the ring yet is woken to the
        // open and fills all of it before the next buffer takes from it; one
        // that has (it found the open at its connect) is heard from its first byte.
        link.afterAbandoned = false;
        if (Load(header.writePos) == 0) {
            SetEvent(link.event);
            return;
        }
    }
    bool mix = Load(channel.mixWithInput) != 0;
    bool eightBit = Load(header.format).bitsPerSample == 8;
    uint32_t ringSize = Position(Load(channel.ringSize), BUFFER_SIZE);
    uint32_t read = Position(Load(header.readPos), ringSize);
    uint32_t write = Position(Load(header.writePos), ringSize);
    // A read position at the ring's end is its start: taken as the end, a
    // write position at the start would give the program an empty buffer.
    if (read == ringSize)
        read = 0;

    // The injected bytes are at most two spans of the ring; they go straight
    // into the program's buffer (replace) or are mixed into it sample by sample.
    const uint8_t* spans[2] = {channel.ring + read, channel.ring};
    uint32_t lengths[2] = {0, 0};
    if (int64_t(write) - int64_t(read) > 0) {
        lengths[0] = std::min(write - read, count);
        read += lengths[0];
    } else {
        lengths[0] = std::min(ringSize - read, count);
        uint32_t left = count - lengths[0];
        if (left > 0) {
            lengths[1] = std::min(left, write);
            read = lengths[1];
        } else {
            read += lengths[0];
        }
    }
    uint32_t taken = lengths[0] + lengths[1];
    if (!mix) {
        memcpy(buffer, spans[0], lengths[0]);
        memcpy(buffer + lengths[0], spans[1], lengths[1]);
        count = taken;
    } else if (eightBit || lengths[0] % 2 == 0) {
        MixSamples(buffer, spans[0], lengths[0], eightBit);
        MixSamples(buffer + lengths[0], spans[1], lengths[1], eightBit);
    } else {
        // A 16-bit sample straddles the ring's end: its low byte is the last of
        // the first span, its high byte the first of the second.
        uint32_t even = lengths[0] - 1;
        MixSamples(buffer, spans[0], even, false);
        if (lengths[1] > 0) {
            uint8_t straddling[2] = {spans[0][even], spans[1][0]};
            MixSamples(buffer + even, straddling, 2, false);
            MixSamples(buffer + even + 2, spans[1] + 1, lengths[1] - 1, false);
        }
    }
    SubtractFrom(header.unreadBytes, taken);
    Store(header.readPos, int32_t(read));
    Store(header.lastMessage, int32_t(WIM_DATA));
    SetEvent(link.event);
}

void CloseInStream(InChannel& channel, EventLink& link) {
    // Only a process that holds the host's event marks the channel closed:
    // without a host there is nobody to tell, and a host that connects later
    // must not take the mark for the end of another process's stream.
    if (!link.event)
        return;
    Store(channel.header.lastMessage, int32_t(WIM_CLOSE));
    SignalAndForget(link);
}

} // namespace morlenk
