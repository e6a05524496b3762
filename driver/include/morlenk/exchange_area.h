// The exchange area: the one block of memory through which the driver and the
// automation server exchange audio, shared by every process that has the
// driver loaded. Both libraries include this header, so its layout is pinned.
//
// Who writes what: in the OutChannel the driver writes the ring, writePos and
// the format, the host writes readPos and generation; in the InChannel the host
// writes the ring, writePos, generation and mixWithInput, the driver readPos,
// ringSize and the format (and zeroes both positions at every open).
// unreadBytes is changed by both sides, each change one atomic add or
// subtract; the capture reader uses it only to tell a full ring from an empty
// one and to see that the driver lapped it. There are no locks across
// processes: every field is a naturally aligned value of at most 32 bits,
// written and read whole (through Load and Store below), and the channel's
// named event orders the reader after the writer. Neither side
// trusts the other's positions: each reads them once and checks their range
// before it copies.
#pragma once

#include <platform/win32.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace morlenk {

inline constexpr uint32_t BUFFER_SIZE = 131072;

// The channel's stream format, copied as one 32-bit value so that the three
// fields always come from the same moment.
struct alignas(4) StreamFormat {
    uint8_t channels;
    uint8_t bitsPerSample;
    uint16_t sampleRate;
};

// The byte value of silence in the format: unsigned 8-bit samples rest at
// their middle, signed 16-bit ones at zero.
inline uint8_t SilenceByte(StreamFormat format) {
    return format.bitsPerSample == 8 ? 0x80 : 0x00;
}

// The header both channels begin with; a channel's address is its header's.
struct StreamChannel {
    int32_t lastMessage;
    uint32_t writePos;
    int32_t readPos;
    int32_t unreadBytes;
    int32_t generation;
    StreamFormat format;
};

struct OutChannel {
    StreamChannel header;
    uint8_t ring[BUFFER_SIZE];
};

struct InChannel {
    StreamChannel header;
    int32_t mixWithInput;
    uint8_t ring[BUFFER_SIZE];
    int32_t ringSize;
};

struct ExchangeArea {
    OutChannel out;
    InChannel in;
};

static_assert(sizeof(StreamFormat) == 4);
static_assert(offsetof(StreamChannel, lastMessage) == 0x00);
static_assert(offsetof(StreamChannel, writePos) == 0x04);
static_assert(offsetof(StreamChannel, readPos) == 0x08);
static_assert(offsetof(StreamChannel, unreadBytes) == 0x0C);
static_assert(offsetof(StreamChannel, generation) == 0x10);
static_assert(offsetof(StreamChannel, format) + offsetof(StreamFormat, channels) == 0x14);
static_assert(offsetof(StreamChannel, format) + offsetof(StreamFormat, bitsPerSample) == 0x15);
static_assert(offsetof(StreamChannel, format) + offsetof(StreamFormat, sampleRate) == 0x16);
static_assert(sizeof(StreamChannel) == 24);
static_assert(offsetof(OutChannel, ring) == 0x18);
static_assert(offsetof(InChannel, mixWithInput) == 0x18);
static_assert(offsetof(InChannel, ring) == 0x1C);
static_assert(offsetof(InChannel, ringSize) == 0x2001C);
static_assert(offsetof(ExchangeArea, out) == 0x00000);
static_assert(offsetof(ExchangeArea, in) == 0x20018);
static_assert(offsetof(ExchangeArea, in) + offsetof(InChannel, ring) == 0x20034);
static_assert(offsetof(ExchangeArea, in) + offsetof(InChannel, ringSize) == 0x40034);
static_assert(sizeof(ExchangeArea) == 262200);

// One whole read or write of a shared field; the other process may change it
// at any moment, so each is read once into a local and used from there. A
// position is stored after the ring bytes it covers and loaded before they are
// read, so stores release and loads acquire (plain moves on x86-64).
template <class T> T Load(const T& field) {
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_acquire);
}
template <class T> void Store(T& field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_release);
}

// The names of the channels' events, created by the host, opened by the driver.
inline constexpr const char* kOutEventName = "MorlenkEventOut";
inline constexpr const char* kInEventName = "MorlenkEventIn";

// Held by the one host of each channel for as long as it is connected: a host
// that finds it already there refuses to connect (docs/driver.md).
inline constexpr const char* kOutHostName = "MorlenkHostOut";
inline constexpr const char* kInHostName = "MorlenkHostIn";

// Held by the one process that has a stream of the direction open, from its
// open to its close: the channel has one set of positions, so the driver
// refuses a second stream anywhere on the machine while one is open.
inline constexpr const char* kOutStreamName = "MorlenkStreamOut";
inline constexpr const char* kInStreamName = "MorlenkStreamIn";

} // namespace morlenk
