// The record channel's host watch on a made-up clock: a card takes a buffer
// every 5 ms from a ring of 4,000 bytes (20 ms of it), a host refills what it
// took at once unless it is slow or dead, and the watch looks when it asks to.
#include <morlenk/host_watcher.h>

#include <gtest/gtest.h>

#include <memory>

namespace morlenk {
namespace {

constexpr uint32_t kRing = 4000;

// The host's process as the watch's questions find it.
struct FakeProcess final : HostQuestions {
    bool marker = true;       // it holds its marker
    bool listsShow = true;    // the quick lists show it
    bool thoroughShow = true; // the thorough lists show it
    int markerAsks = 0, listAsks = 0, thoroughAsks = 0;
    int gone = 0, back = 0;

    bool MarkerHeld() override {
        ++markerAsks;
        return marker;
    }
    bool GoneByTheLists(bool thorough) override {
        ++(thorough ? thoroughAsks : listAsks);
        return !(thorough ? thoroughShow : listsShow);
    }
    void Decided(bool isGone) override { ++(isGone ? gone : back); }
    void Dies() { marker = listsShow = thoroughShow = false; }
};

struct WatchFixture : testing::Test {
    std::unique_ptr<InChannel> channel{new InChannel{}};
    std::atomic<int32_t> abandoned{0};
    FakeProcess host;
    HostWatcher watcher{*channel, abandoned, host};
    DWORD now = 1000;
    uint32_t buffer = 1000;   // what the card takes at a time
    bool refilling = true;    // the host refills at once
    uint32_t sinceRefill = 0; // bytes taken since the host last refilled
    DWORD nextLook = 0;       // when the watch looks next

    void Connect(int32_t generation, bool withMarker = true) {
        now = 1000; // the card, the host and the watch in step from here
        host = FakeProcess{};
        host.marker = withMarker;
        Store(channel->header.readPos, 0);
        Store(channel->header.writePos, kRing);
        Store(channel->header.unreadBytes, int32_t(kRing));
        Store(channel->header.generation, generation);
        refilling = true;
        sinceRefill = 0;
        nextLook = now + HostWatcher::kLookMs;
    }

    // A host that serves the ring for a while and is then killed, and the
    // watch's time to give it up.
    void ServedThenKilled(int32_t generation, bool withMarker = true) {
        Connect(generation, withMarker);
        Run(20);
        refilling = false;
        host.Dies();
        Run(100);
    }

    // Runs the card, the host and the watch for ms milliseconds, or until the
    // watch gives the host up.
    void Run(DWORD ms) {
        int32_t generation = Load(channel->header.generation);
        for (DWORD t = 0; t < ms && abandoned.load() != generation; ++t) {
            ++now;
            if (now % 5 == 0)
                Take();
            if (int32_t(now - nextLook) >= 0)
                nextLook = now + watcher.Look(now);
        }
    }

    // As the driver takes: positions in [0, kRing], equal ones a full ring.
    void Take() {
        StreamChannel& header = channel->header;
        uint32_t read = uint32_t(Load(header.readPos)) % kRing;
        Store(header.readPos,
              int32_t(read + buffer > kRing ? read + buffer - kRing : read + buffer));
        Store(header.unreadBytes, Load(header.unreadBytes) - int32_t(buffer));
        sinceRefill += buffer;
        if (refilling) {
            Store(header.writePos, uint32_t(Load(header.readPos)));
            Store(header.unreadBytes, int32_t(kRing));
            sinceRefill = 0;
        }
    }
};

// A host killed while the watch had just found it alive but slow, or still
// ending when it is first asked after, is given up before the card has read
// the ring round, so nothing of it is heard twice: the watch asks again soon
// instead of leaving a slow host alone for a while.
TEST_F(WatchFixture, AHostKilledJustAfterItWasFoundAliveIsGivenUpWithinTheRing) {
    struct Case {
        bool withMarker;
        DWORD showsMs; // how long it still shows after it stopped refilling
    } cases[] = {{true, 9}, {true, 14}, {false, 9}};
    int32_t generation = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.withMarker ? "marker, " : "no marker, ") << c.showsMs << " ms");
        Connect(++generation, c.withMarker);
        Run(100);
        refilling = false;
        int asks = host.markerAsks + host.listAsks;
        Run(c.showsMs);
        EXPECT_GT(host.markerAsks + host.listAsks, asks) << "found alive";
        EXPECT_EQ(abandoned.load(), 0);
        host.Dies();
        DWORD died = now;
        Run(200);
        EXPECT_EQ(abandoned.load(), generation);
        EXPECT_LE(sinceRefill, kRing) << "the card read beyond the ring: heard again";
        if (c.withMarker) {
            EXPECT_LE(now - died, HostWatcher::kAnswerMs + 2) << "asked again soon";
        }
        EXPECT_EQ(host.gone, 1);
        abandoned = 0;
    }
}

// Equal positions are a full ring only while its bytes are unread: a card
// that takes a whole ring at a time leaves them equal after every buffer.
TEST_F(WatchFixture, ARingReadRoundIsNoRefill) {
    Connect(7);
    buffer = kRing;
    Run(100);
    EXPECT_EQ(abandoned.load(), 0);
    refilling = false;
    host.Dies();
    Run(200);
    EXPECT_EQ(abandoned.load(), 7);
    EXPECT_LE(sinceRefill, kRing);
}

// A live host that is only slow keeps the channel however long it stalls;
// the lists, a burden on every lock user, are asked less and less often.
TEST_F(WatchFixture, ASlowLiveHostKeepsTheChannel) {
    for (bool withMarker : {true, false}) {
        SCOPED_TRACE(withMarker ? "with a marker" : "without one");
        Connect(withMarker ? 11 : 12, withMarker);
        Run(50);
        refilling = false;
        Run(500);
        EXPECT_EQ(abandoned.load(), 0);
        EXPECT_EQ(host.gone, 0);
        if (withMarker) {
            EXPECT_GT(host.markerAsks, 50) << "asked again every few milliseconds";
        } else {
            EXPECT_LT(host.listAsks, 12) << "the waits grow to 100 ms";
            EXPECT_GT(host.listAsks, 4);
        }
        refilling = true;
        Run(50);
        EXPECT_EQ(abandoned.load(), 0);
    }
}

// The quick lists may hide a live host; the thorough ones set that right. A
// marker let go of stands: it is never asked after again.
TEST_F(WatchFixture, OnlyTheListsAnswerIsConfirmed) {
    Connect(21, false);
    Run(20);
    refilling = false;
    host.listsShow = false; // hidden, but alive
    Run(100);
    ASSERT_EQ(abandoned.load(), 21);
    for (int i = 0; i < 3; ++i)
        watcher.Look(++now);
    EXPECT_EQ(abandoned.load(), 0);
    EXPECT_EQ(host.back, 1);
    EXPECT_EQ(host.thoroughAsks, 1);

    ServedThenKilled(22);
    ASSERT_EQ(abandoned.load(), 22);
    host.thoroughShow = true; // what the lists say no longer counts
    for (int i = 0; i < 2000; ++i)
        watcher.Look(++now);
    EXPECT_EQ(abandoned.load(), 22);
    EXPECT_EQ(host.thoroughAsks, 0);
    EXPECT_EQ(host.back, 0);
}

// A host that connects after a dead one is watched afresh, by its own marker,
// and never taken for the dead one.
TEST_F(WatchFixture, TheNextHostIsWatchedAfresh) {
    ServedThenKilled(31);
    ASSERT_EQ(abandoned.load(), 31);

    Connect(32);
    watcher.Look(++now);
    EXPECT_EQ(host.markerAsks, 1) << "its marker asked after at once";
    Run(100);
    EXPECT_EQ(abandoned.load(), 31) << "the live host is left alone";
    refilling = false;
    host.Dies();
    Run(100);
    EXPECT_EQ(abandoned.load(), 32);
}

// Without a host the watch only looks for one to come, seldom; one that
// connects just after a look and is killed at once is still given up before
// the card has read its ring round.
TEST_F(WatchFixture, WithoutAHostTheWatchLooksSeldom) {
    EXPECT_EQ(watcher.Look(now), HostWatcher::kIdleLookMs);
    Connect(51);
    nextLook = now + HostWatcher::kIdleLookMs;
    refilling = false;
    host.Dies();
    Run(200);
    EXPECT_EQ(abandoned.load(), 51);
    EXPECT_LE(sinceRefill, kRing) << "the card read beyond the ring: heard again";
    EXPECT_EQ(watcher.Look(++now), HostWatcher::kIdleLookMs) << "the dead host's place is idle";

    Connect(52);
    EXPECT_EQ(watcher.Look(++now), HostWatcher::kLookMs) << "a host is watched closely";
}

} // namespace
} // namespace morlenk
