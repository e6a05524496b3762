/*
 * Plays both ends of the audio channels in one process: a Host creates the named event and stores
 * a generation, then the test calls the stream functions and looks at the ring, the header and the
 * event. Positions are planted in the header before a call, so a single call shows a wrap or a
 * full ring. A link keeps its event handle and generation between calls, so the reconnect and
 * abandonment tests depend on the order of their steps. The last test drives both directions with
 * random header values.
 */
#include "support/test_root.h"
#include "support/wave_images.h"

#include <morlenk/channels.h>

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <random>
#include <vector>

namespace morlenk {
namespace {

// The host's side of a channel, as the automation server keeps it.
class Host {
public:
    // The event is made before the generation is stored, so whoever sees the new number can
    // already open the event by name. It resets itself and starts unsignalled.
    Host(StreamChannel& header, const char* name, int32_t generation) {
        event_ = CreateEventA(nullptr, FALSE, FALSE, name);
        Store(header.generation, generation);
    }
    // The generation stays in the header when the host goes, as after a crash; a test that wants
    // an orderly departure stores 0 itself.
    ~Host() { CloseHandle(event_); }
    // A zero wait does not block, and a successful one resets the event: a true answer uses up the
    // signal, and the next needs a new one.
    bool Signalled() { return WaitForSingleObject(event_, 0) == WAIT_OBJECT_0; }

private:
    HANDLE event_;
};

// Bytes climb by 7 modulo 256: seed 3 gives 3, 10, 17. The pattern repeats only after 256 bytes,
// so a copy off by a few does not match.
std::vector<uint8_t> Pattern(size_t length, uint8_t seed) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = uint8_t(seed + i * 7);
    return bytes;
}

struct OutFixture : testing::Test {
    std::unique_ptr<OutChannel> channel{new OutChannel{}};
    EventLink link{kOutEventName};
    ~OutFixture() override {
        if (link.event)
            CloseHandle(link.event);
    }
};

TEST_F(OutFixture, OpenSetsTheFormatAndResetsThePositions) {
    Host host(channel->header, kOutEventName, 1234);
    // The counters start off zero so that a reset can be told from a value left alone: the
    // positions go to 0, while unreadBytes keeps its 200.
    Store(channel->header.writePos, 500u);
    Store(channel->header.readPos, 300);
    Store(channel->header.unreadBytes, 200);
    OpenOutStream(*channel, link, wave_images::Pcm(2, 96000, 16));
    EXPECT_EQ(channel->header.lastMessage, int32_t(WOM_OPEN));
    EXPECT_EQ(channel->header.writePos, 0u);
    EXPECT_EQ(channel->header.readPos, 0);
    EXPECT_EQ(channel->header.unreadBytes, 200) << "kept";
    EXPECT_EQ(channel->header.format.channels, 2);
    EXPECT_EQ(channel->header.format.bitsPerSample, 16);
    EXPECT_EQ(channel->header.format.sampleRate, 30464) << "96,000 Hz truncated to 16 bits";
    EXPECT_EQ(link.seenGeneration, 1234);
    EXPECT_TRUE(host.Signalled());
}

TEST_F(OutFixture, PlayedBuffersFillTheRingAndWrapAtItsEnd) {
    struct Case {
        const char* what;
        // writePos runs from 0 to BUFFER_SIZE inclusive. A write that ends at the ring's end
        // leaves it at BUFFER_SIZE rather than 0, and the next write goes on at ring[0]. In the
        // wrapping case 30 bytes start 10 short of the end, so 10 go there, 20 go to the front and
        // writePos becomes 20.
        uint32_t writePos;
        uint32_t length;
        uint32_t expectedWritePos;
        uint32_t atEnd; // bytes that went behind writePos before the wrap
    } cases[] = {
        {"in the middle", 1000, 4096, 5096, 4096},
        {"ending exactly at the ring's end", BUFFER_SIZE - 100, 100, BUFFER_SIZE, 100},
        {"from the end position, on at ring[0]", BUFFER_SIZE, 50, 50, 0},
        {"wrapping", BUFFER_SIZE - 10, 30, 20, 10},
        {"a whole ring", 0, BUFFER_SIZE, BUFFER_SIZE, BUFFER_SIZE},
    };
    Host host(channel->header, kOutEventName, 77);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store(channel->header.writePos, c.writePos);
        Store(channel->header.unreadBytes, 0);
        std::vector<uint8_t> played = Pattern(c.length, uint8_t(c.length));
        AddPlayedBuffer(*channel, link, played.data(), c.length);
        EXPECT_EQ(channel->header.writePos, c.expectedWritePos);
        EXPECT_EQ(channel->header.unreadBytes, int32_t(c.length));
        EXPECT_EQ(channel->header.lastMessage, int32_t(WOM_DONE));
        EXPECT_TRUE(host.Signalled());
        EXPECT_TRUE(std::equal(played.begin(), played.begin() + c.atEnd,
                               channel->ring + (c.writePos % (BUFFER_SIZE + 1))));
        EXPECT_TRUE(std::equal(played.begin() + c.atEnd, played.end(), channel->ring));
    }
}

// As if written through the ring: the last ring's worth stays, oldest at
// writePos, and the counter tells the host of every byte overwritten.
TEST_F(OutFixture, ABufferLargerThanTheRingKeepsItsLastRingAndCountsEveryByte) {
    Host host(channel->header, kOutEventName, 5);
    for (uint32_t writePos : {0u, 1000u, BUFFER_SIZE}) {
        SCOPED_TRACE(writePos);
        Store(channel->header.writePos, writePos);
        Store(channel->header.unreadBytes, 0);
        std::vector<uint8_t> played = Pattern(BUFFER_SIZE + 68928, 3);
        AddPlayedBuffer(*channel, link, played.data(), uint32_t(played.size()));
        EXPECT_EQ(channel->header.unreadBytes, int32_t(played.size()));
        EXPECT_EQ(channel->header.writePos, writePos) << "a lap ends where it began";
        // For writePos 1000 the kept bytes run from ring[1000] to the end, and the newest 1000 of
        // them fill ring[0] to ring[999]. At 0 or BUFFER_SIZE one of the two ranges compared below
        // is empty.
        auto kept = played.end() - BUFFER_SIZE;
        EXPECT_TRUE(std::equal(channel->ring + writePos, channel->ring + BUFFER_SIZE, kept));
        EXPECT_TRUE(
            std::equal(channel->ring, channel->ring + writePos, kept + (BUFFER_SIZE - writePos)));
    }
    EXPECT_EQ(test_support::ReadDebugLog(),
              "\n dwSize>BUFFER_SIZE\n dwSize>BUFFER_SIZE\n dwSize>BUFFER_SIZE");
}

TEST_F(OutFixture, WithoutAHostNothingIsTouched) {
    // A generation alone is no host: 99 is stored, but no event was created under the name, so the
    // link has nothing to open.
    Store(channel->header.generation, 99);
    Store(channel->header.writePos, 10u);
    std::vector<uint8_t> played = Pattern(100, 1);
    AddPlayedBuffer(*channel, link, played.data(), 100);
    EXPECT_EQ(channel->header.writePos, 10u);
    EXPECT_EQ(channel->header.unreadBytes, 0);
    EXPECT_EQ(channel->header.lastMessage, 0);
    EXPECT_EQ(channel->ring[10], 0);
    EXPECT_EQ(link.event, nullptr);
}

TEST_F(OutFixture, AHostThatReconnectsWhileAStreamRunsGetsTheNextBuffer) {
    auto first = std::make_unique<Host>(channel->header, kOutEventName, 100);
    OpenOutStream(*channel, link, wave_images::Pcm(1, 8000, 8));
    EXPECT_TRUE(first->Signalled());
    // The first host goes away; the driver still holds its handle.
    Store(channel->header.generation, 0);
    first.reset();
    uint8_t byte = 1;
    // The reset above closed the host's handle, so the link's is the last. This call has to give
    // it up: while it stays open, the named event lives on and the driver would seem to have a
    // listener.
    AddPlayedBuffer(*channel, link, &byte, 1);
    EXPECT_EQ(link.event, nullptr) << "the event is gone once nobody else holds it";
    EXPECT_EQ(channel->header.writePos, 0u) << "no host, no copy";

    Host second(channel->header, kOutEventName, 200);
    AddPlayedBuffer(*channel, link, &byte, 1);
    EXPECT_NE(link.event, nullptr);
    EXPECT_EQ(link.seenGeneration, 200);
    EXPECT_EQ(channel->header.writePos, 1u);
    EXPECT_TRUE(second.Signalled());

    // The close has to signal before it lets go of the handle; in the other order the host would
    // not be woken to read WOM_CLOSE.
    CloseOutStream(*channel, link);
    EXPECT_EQ(channel->header.lastMessage, int32_t(WOM_CLOSE));
    EXPECT_TRUE(second.Signalled());
    EXPECT_EQ(link.event, nullptr) << "the close lets go of the handle";
}

struct InFixture : testing::Test {
    std::unique_ptr<InChannel> channel{new InChannel{}};
    EventLink link{kInEventName};
    ~InFixture() override {
        if (link.event)
            CloseHandle(link.event);
    }

    // The state of the ring as a host leaves it.
    void Positions(int32_t read, uint32_t write) {
        Store(channel->header.readPos, read);
        Store(channel->header.writePos, write);
    }
};

TEST_F(InFixture, OpenSizesTheRingToHalfASecondOfSilence) {
    // The size is half the byte rate, rounded down and held to BUFFER_SIZE: 44,100 x 4 / 2 =
    // 88,200; 11,025 / 2 gives 5,512; 192,000 x 4 / 2 would be 384,000 and becomes 131,072.
    // Silence is 0x80 for unsigned 8-bit samples and 0 for 16-bit ones.
    struct Case {
        WAVEFORMATEX format;
        int32_t ringSize;
        uint8_t silence;
    } cases[] = {
        {wave_images::Pcm(2, 44100, 16), 88200, 0x00},
        {wave_images::Pcm(1, 11025, 8), 5512, 0x80},
        {wave_images::Pcm(2, 65536, 16), 131072, 0x00}, // 262,144 bytes a second
        {wave_images::Pcm(2, 192000, 16), 131072, 0x00},
    };
    Host host(channel->header, kInEventName, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ringSize);
        memset(channel->ring, 0x55, BUFFER_SIZE);
        Positions(17, 33);
        OpenInStream(*channel, link, c.format);
        EXPECT_EQ(channel->ringSize, c.ringSize);
        EXPECT_EQ(channel->header.lastMessage, int32_t(WIM_OPEN));
        EXPECT_EQ(channel->header.readPos, 0);
        EXPECT_EQ(channel->header.writePos, 0u);
        EXPECT_EQ(channel->ring[0], c.silence);
        EXPECT_EQ(channel->ring[c.ringSize - 1], c.silence);
        if (c.ringSize < int32_t(BUFFER_SIZE)) {
            EXPECT_EQ(channel->ring[c.ringSize], 0x55) << "nothing beyond the ring in use";
        }
        EXPECT_TRUE(host.Signalled());
    }
}

TEST_F(InFixture, ReplaceModeTakesWhatTheRingHolds) {
    // Equal positions mean a full ring, not an empty one, and a readPos of 88,200 counts as 0.
    // From 80,000 a full ring gives 8,200 bytes to the end and 800 from the start; from 87,000
    // with writePos 500 there are 1,200 + 500 = 1,700, less than the 4,000 asked for. A read that
    // stops exactly at the end leaves readPos at 88,200, not 0.
    struct Case {
        const char* what;
        int32_t readPos;
        uint32_t writePos;
        uint32_t count;
        uint32_t taken;
        int32_t readAfter;
        std::vector<std::pair<uint32_t, uint32_t>> spans; // ring offset, length
    } cases[] = {
        {"less than recorded", 0, 1000, 4000, 1000, 1000, {{0, 1000}}},
        {"more than recorded", 100, 9000, 4000, 4000, 4100, {{100, 4000}}},
        {"a full ring: from readPos to the end, then from the start",
         80000,
         80000,
         9000,
         9000,
         800,
         {{80000, 8200}, {0, 800}}},
        {"wrapped, stopping at writePos", 87000, 500, 4000, 1700, 500, {{87000, 1200}, {0, 500}}},
        {"wrapped, the end reached exactly", 84200, 300, 4000, 4000, 88200, {{84200, 4000}}},
        {"from the end, which is the start", 88200, 300, 4000, 300, 300, {{0, 300}}},
        {"from the end, a full ring from the start", 88200, 0, 4000, 4000, 4000, {{0, 4000}}},
    };
    Host host(channel->header, kInEventName, 9);
    OpenInStream(*channel, link, wave_images::Pcm(2, 44100, 16)); // ringSize 88,200
    // Asking here uses up the open's signal, so the first case can pass only on a signal of its
    // own.
    ASSERT_TRUE(host.Signalled());
    for (size_t i = 0; i < BUFFER_SIZE; ++i)
        channel->ring[i] = uint8_t(i * 13);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Positions(c.readPos, c.writePos);
        Store(channel->header.unreadBytes, 50000);
        std::vector<uint8_t> buffer(c.count, 0xEE);
        uint32_t count = c.count;
        TakeRecordedData(*channel, link, buffer.data(), count);
        EXPECT_EQ(count, c.taken);
        EXPECT_EQ(channel->header.readPos, c.readAfter);
        EXPECT_EQ(channel->header.unreadBytes, int32_t(50000 - c.taken));
        EXPECT_EQ(channel->header.lastMessage, int32_t(WIM_DATA));
        EXPECT_TRUE(host.Signalled());
        size_t at = 0;
        for (auto [offset, length] : c.spans) {
            EXPECT_TRUE(std::equal(buffer.begin() + at, buffer.begin() + at + length,
                                   channel->ring + offset));
            at += length;
        }
    }
}

TEST(Mixing, SampleValues) {
    // The mix halves the sum, so two loud samples do not overflow. In 8 bits 200 and 10 give 105,
    // but 128 and 128 give 127 and two 255s give 254, so the plain mean does not hold throughout.
    // In 16 bits -3 and 0 give -1, cut toward zero, two samples of -32,768 give -32,767, and an
    // odd last byte stays as recorded.
    struct Case {
        bool eightBit;
        std::vector<uint8_t> recorded, injected, expected;
    } cases[] = {
        {true, {255, 0, 128, 200}, {255, 0, 128, 10}, {254, 0, 127, 105}},
        // 16-bit little-endian: -32768 + -32768, 32767 + 32767, -3 + 0, and a trailing odd byte
        {false,
         {0x00, 0x80, 0xFF, 0x7F, 0xFD, 0xFF, 0x42},
         {0x00, 0x80, 0xFF, 0x7F, 0x00, 0x00, 0x99},
         {0x01, 0x80, 0xFF, 0x7F, 0xFF, 0xFF, 0x42}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> recorded = c.recorded;
        MixSamples(recorded.data(), c.injected.data(), uint32_t(recorded.size()), c.eightBit);
        EXPECT_EQ(recorded, c.expected);
    }
}

TEST_F(InFixture, MixModeMixesIntoTheRecordingAndKeepsItsCount) {
    Host host(channel->header, kInEventName, 10);
    OpenInStream(*channel, link, wave_images::Pcm(1, 8000, 16)); // ringSize 8,000
    Store(channel->mixWithInput, 1);
    // A wrapped ring whose first span has an odd length: one sample straddles its end.
    auto sample = [](int16_t value) {
        return std::pair<uint8_t, uint8_t>(uint8_t(value), uint8_t(value >> 8));
    };
    auto [low, high] = sample(1000);
    channel->ring[7997] = 0x11;
    channel->ring[7998] = 0x22;
    channel->ring[7999] = low;
    channel->ring[0] = high;
    channel->ring[1] = 0x00;
    channel->ring[2] = 0x10;
    // Three bytes lie before the ring's end and three after its start, six in all for a buffer of
    // eight. Mixing the two spans separately would split the sample made of ring[7999] and
    // ring[0].
    Positions(7997, 3);
    std::vector<uint8_t> buffer = {0x00, 0x00, 0xE8, 0x03, 0x00, 0x00, 0x77, 0x77};
    uint32_t count = uint32_t(buffer.size());
    TakeRecordedData(*channel, link, buffer.data(), count);
    EXPECT_EQ(count, 8u) << "mixing keeps the recorded count";
    EXPECT_EQ(channel->header.readPos, 3);
    // The injected samples are 0x2211, 1000 (straddling the ring's end) and 0x1000.
    EXPECT_EQ(buffer[0] | (buffer[1] << 8), 0x2211 / 2);
    EXPECT_EQ(buffer[2] | (buffer[3] << 8), 1000);
    EXPECT_EQ(buffer[4] | (buffer[5] << 8), 0x1000 / 2);
    EXPECT_EQ(buffer[6], 0x77) << "beyond the taken bytes the recording stays";
}

TEST_F(InFixture, WithoutAHostTheRecordingPassesUntouched) {
    Store(channel->header.generation, 4);
    Positions(0, 100);
    std::vector<uint8_t> buffer(50, 0x33);
    uint32_t count = 50;
    TakeRecordedData(*channel, link, buffer.data(), count);
    EXPECT_EQ(count, 50u);
    EXPECT_EQ(buffer, std::vector<uint8_t>(50, 0x33));
    EXPECT_EQ(channel->header.readPos, 0);
}

// A generation the watch found abandoned (its host died) reads as no host,
// and the stream starts afresh at once: a ring of silence and an open, so the
// next host fills the whole ring and nothing of the dead host's is heard again.
// The next host is heard from its first byte, whether it finds the open at its
// connect (the dead host's event may be left signalled) or is woken to it.
TEST_F(InFixture, AfterAnAbandonedGenerationTheNextHostIsHeardFromItsFirstByte) {
    for (bool wokenAtConnect : {true, false}) {
        SCOPED_TRACE(wokenAtConnect ? "the open found at the connect" : "woken to the open");
        auto dead = std::make_unique<Host>(channel->header, kInEventName, 21);
        OpenInStream(*channel, link, wave_images::Pcm(1, 8000, 8)); // ringSize 4,000
        ASSERT_TRUE(dead->Signalled());
        memset(channel->ring, 0x44, BUFFER_SIZE);
        // Equal positions would read as a full ring, so if the generation were not taken as
        // abandoned, the buffer would fill with the dead host's 0x44.
        Positions(1000, 1000);
        Store(channel->header.lastMessage, int32_t(WIM_DATA));
        link.abandonedGeneration = 21;
        std::vector<uint8_t> buffer(50, 0x33);
        uint32_t count = 50;
        TakeRecordedData(*channel, link, buffer.data(), count);
        EXPECT_EQ(count, 50u);
        EXPECT_EQ(buffer, std::vector<uint8_t>(50, 0x33)) << "the card's own input";
        EXPECT_EQ(channel->header.lastMessage, int32_t(WIM_OPEN));
        EXPECT_EQ(channel->header.readPos, 0);
        EXPECT_EQ(channel->header.writePos, 0u);
        EXPECT_EQ(channel->ring[0], 0x80);
        EXPECT_EQ(channel->ring[3999], 0x80);
        EXPECT_FALSE(dead->Signalled()) << "nobody to tell";
        TakeRecordedData(*channel, link, buffer.data(), count);
        EXPECT_EQ(buffer, std::vector<uint8_t>(50, 0x33)) << "still the card's";
        dead.reset();

        Host next(channel->header, kInEventName, 22);
        // A failed ASSERT leaves only this lambda, not the test. The 4,000 bytes fill the whole
        // ring, so writePos ends at 4,000 rather than 0.
        auto prime = [&] { // as a host does on the open
            ASSERT_EQ(channel->header.lastMessage, int32_t(WIM_OPEN));
            ASSERT_EQ(channel->header.writePos, 0u);
            for (uint32_t i = 0; i < 4000; ++i)
                channel->ring[i] = uint8_t(i);
            Positions(0, 4000);
            Store(channel->header.unreadBytes, 4000);
        };
        if (wokenAtConnect) {
            prime();
        } else {
            TakeRecordedData(*channel, link, buffer.data(), count);
            EXPECT_EQ(buffer, std::vector<uint8_t>(50, 0x33)) << "the card's, while the host fills";
            EXPECT_TRUE(next.Signalled());
            prime();
        }
        TakeRecordedData(*channel, link, buffer.data(), count);
        std::vector<uint8_t> first(50);
        std::iota(first.begin(), first.end(), uint8_t(0));
        EXPECT_EQ(buffer, first) << "the host's bytes from its first";
        EXPECT_EQ(channel->header.readPos, 50);
        EXPECT_TRUE(next.Signalled());
        // The next pass uses generation 21 again; still marked as abandoned, its host would be
        // taken for dead from the start.
        link.abandonedGeneration = 0;
    }
}

// The close marks the channel only for a process that holds the host's event:
// without one, a host that connects later must not read another stream's end.
TEST_F(InFixture, TheCloseMarksTheChannelOnlyWithAHost) {
    Store(channel->header.lastMessage, int32_t(WIM_DATA));
    CloseInStream(*channel, link);
    EXPECT_EQ(channel->header.lastMessage, int32_t(WIM_DATA)) << "no host, no mark";

    Host host(channel->header, kInEventName, 9);
    OpenInStream(*channel, link, wave_images::Pcm(1, 8000, 8));
    ASSERT_TRUE(host.Signalled());
    CloseInStream(*channel, link);
    EXPECT_EQ(channel->header.lastMessage, int32_t(WIM_CLOSE));
    EXPECT_TRUE(host.Signalled());
    EXPECT_EQ(link.event, nullptr);
}

// A host that writes anything at all into the headers never makes a copy
// leave the ring or the program's buffer (the sanitizer build watches).
TEST(HostilePositions, NoCopyLeavesTheRing) {
    std::unique_ptr<OutChannel> out(new OutChannel{});
    std::unique_ptr<InChannel> in(new InChannel{});
    EventLink outLink{kOutEventName}, inLink{kInEventName};
    Host outHost(out->header, kOutEventName, 1);
    Host inHost(in->header, kInEventName, 1);
    std::mt19937 random(20261222);
    // Four kinds of value, leaning toward the edges: any 32-bit number, 0 to BUFFER_SIZE + 1,
    // BUFFER_SIZE - 1 to BUFFER_SIZE + 1, and 0, -1 or -2. Stored in a signed field, -1 and -2 and
    // many of the first kind are negative.
    auto anything = [&] {
        switch (random() % 4) {
        case 0:
            return uint32_t(random());
        case 1:
            return uint32_t(random() % (BUFFER_SIZE + 2));
        case 2:
            return BUFFER_SIZE + uint32_t(random() % 3) - 1;
        default:
            return uint32_t(-int32_t(random() % 3));
        }
    };
    std::vector<uint8_t> played(BUFFER_SIZE + 8, 0x5A);
    for (int i = 0; i < 20000; ++i) {
        Store(out->header.writePos, anything());
        Store(out->header.readPos, int32_t(anything()));
        // The length is 0 to BUFFER_SIZE + 7: it stays inside played but can exceed the ring.
        AddPlayedBuffer(*out, outLink, played.data(), anything() % uint32_t(played.size()));
        EXPECT_LE(out->header.writePos, BUFFER_SIZE);

        Store(in->header.writePos, anything());
        Store(in->header.readPos, int32_t(anything()));
        // No stream is opened in this test, so ringSize is whatever is planted here, negative or
        // beyond BUFFER_SIZE included, and the call has to cope with it before it copies.
        Store(in->ringSize, int32_t(anything()));
        Store(in->mixWithInput, int32_t(random() % 2));
        Store(in->header.format.bitsPerSample, uint8_t(random() % 2 ? 8 : 16));
        uint32_t count = 1 + random() % 9000;
        // Allocated at exactly count bytes, so that a copy one byte too long leaves the allocation
        // and the sanitizer sees it.
        std::vector<uint8_t> buffer(count);
        uint32_t taken = count;
        TakeRecordedData(*in, inLink, buffer.data(), taken);
        EXPECT_LE(taken, count);
        EXPECT_GE(in->header.readPos, 0);
        EXPECT_LE(uint32_t(in->header.readPos), BUFFER_SIZE);
    }
    // No fixture owns these links, so the handles they opened are closed by hand.
    CloseHandle(outLink.event);
    CloseHandle(inLink.event);
}

} // namespace
} // namespace morlenk
