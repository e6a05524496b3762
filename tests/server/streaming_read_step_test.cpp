/*
 * Checks how the reader turns the shared header's message, positions and unread counter into
 * reports of opens, lost bytes, data and closes. The tests come in three layers: a table of
 * headers set by hand, the driver's real operations called in turn with the reader on one thread,
 * and finally both sides on threads of their own. In the first two a recorder logs the reports as
 * text and copies the data, so both the order of events and the bytes can be compared. The reader
 * must be armed before the driver adds bytes that are to count.
 */
#include "streaming/driver_link.h"
#include "streaming/out_channel_reader.h"

#include "support/wave_images.h"

#include <gtest/gtest.h>
#include <morlenk/channels.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace tolvane::streaming {
namespace {

using morlenk::BUFFER_SIZE;
using morlenk::OutChannel;
using morlenk::StreamFormat;

// Writes down what a read step reports, and keeps a copy of the data.
class Recorder : public ReadReports {
public:
    // Keeps a bare pointer to the ring, so the channel has to outlive the recorder.
    explicit Recorder(const OutChannel& channel) : ring_(channel.ring) {}

    void StreamOpened(StreamFormat format) override {
        Note("open " + std::to_string(format.channels) + "/" +
             std::to_string(format.bitsPerSample) + "/" + std::to_string(format.sampleRate));
    }
    void BytesLost(uint32_t bytes) override { Note("lost " + std::to_string(bytes)); }
    void DataPart(const uint8_t* data, uint32_t size) override {
        // The position is logged as an offset from the ring's start. Parts of size 0 are logged as
        // well, which lets the tests see the empty halves of a wrapped read.
        Note("data @" + std::to_string(data - ring_) + " " + std::to_string(size));
        // The data points into the ring, which the driver overwrites later, so it is copied at
        // once.
        bytes.insert(bytes.end(), data, data + size);
    }
    void StreamClosed() override { Note("close"); }

    // Empties the log as it returns it, so each check sees only the reports since the one before.
    std::string TakeLog() { return std::exchange(log_, ""); }

    std::vector<uint8_t> bytes;

private:
    void Note(const std::string& what) { log_ += (log_.empty() ? "" : "; ") + what; }

    const uint8_t* ring_;
    std::string log_;
};

// A channel in memory and a reader of it.
struct Capture {
    // The channel is declared before the recorder, whose initializer dereferences it. The braces
    // zero the header, so positions and counter start at 0.
    std::unique_ptr<OutChannel> channel{new OutChannel{}};
    OutChannelReader reader;
    Recorder recorder{*channel};

    void SetFormat(StreamFormat format) { morlenk::Store(channel->header.format, format); }

    // Puts the reader into a stream of 2 channels, 16 bits, 44,100 Hz.
    void OpenStream() {
        SetFormat({2, 16, 44100});
        morlenk::Store(channel->header.lastMessage, int32_t(WOM_OPEN));
        reader.ReadStep(*channel, recorder);
        ASSERT_EQ(recorder.TakeLog(), "open 2/16/44100");
    }
};

struct Fixture : testing::Test, Capture {};

// One read step over a channel set up by hand; a fresh fixture per case.
struct ReadStepCase {
    // The counter columns are relative to a base that Run adds, and the reports column is the
    // recorder's exact text, in order.
    const char* what;
    bool streaming; // the reader already knows the stream
    UINT message;
    uint32_t writePos;
    int32_t readPos;
    int32_t unread; // what the driver added since the reader's last look
    const char* reports;
    int32_t readPosAfter;
    int32_t unreadAfter;
};

struct ReadStepRun : Capture {
    void Run(const ReadStepCase& c) {
        if (c.streaming)
            OpenStream();
        // Whatever the counter held before the connect is old news.
        morlenk::Store(channel->header.unreadBytes, 777000);
        // Arming takes the counter's present value as the base. With 4000 bytes added, the counter
        // stands at 781000 and must return to 777000 once they are read: the reader subtracts what
        // it took and does not write 0.
        reader.Arm(*channel);
        // Differs from the format OpenStream uses, so "open 1/8/22050" can only come from this
        // step.
        SetFormat({1, 8, 22050});
        morlenk::Store(channel->header.lastMessage, int32_t(c.message));
        morlenk::Store(channel->header.writePos, c.writePos);
        morlenk::Store(channel->header.readPos, c.readPos);
        morlenk::Store(channel->header.unreadBytes, 777000 + c.unread);
        reader.ReadStep(*channel, recorder);
        EXPECT_EQ(recorder.TakeLog(), c.reports);
        EXPECT_EQ(channel->header.readPos, c.readPosAfter);
        EXPECT_EQ(channel->header.unreadBytes, 777000 + c.unreadAfter);
        EXPECT_EQ(channel->header.writePos, c.writePos) << "the driver's";
    }
};

TEST(ReadStep, FollowsTheMessageAndThePositions) {
    // The distance d between the positions cannot tell an empty ring from a full one, so the
    // counter u decides. If u - d is at least a ring of 131072, the reader was lapped: u - 131072
    // bytes are lost and reading starts at the write position. For example, u = 132072 and d =
    // 1000 loses 1000 and reads 125072 bytes from 6000, then 6000 from 0. With u = 131572 the
    // surplus is only 130572, so just the 1000 bytes between the positions are read and the rest
    // stays in the counter.
    ReadStepCase cases[] = {
        {"equal positions: an empty ring", true, WOM_DONE, 500, 500, 0, "", 500, 0},
        {"writer ahead", true, WOM_DONE, 5000, 1000, 4000, "data @1000 4000", 5000, 0},
        {"writer wrapped", true, WOM_DONE, 100, 131000, 172, "data @131000 72; data @0 100", 100,
         0},
        {"reader at the ring's end: an empty tail first", true, WOM_DONE, 4096, 131072, 4096,
         "data @131072 0; data @0 4096", 4096, 0},
        {"the open was missed", false, WOM_DONE, 4096, 0, 4096, "open 1/8/22050; data @0 4096",
         4096, 0},
        {"the open was missed, nothing yet", false, WOM_DONE, 0, 0, 0, "open 1/8/22050", 0, 0},
        {"an open takes no data", true, WOM_OPEN, 4096, 0, 4096, "open 1/8/22050", 0, 4096},
        {"the last buffers merged into the close", true, WOM_CLOSE, 9000, 1000, 8000,
         "data @1000 8000; close", 9000, 0},
        {"a close with an empty ring", true, WOM_CLOSE, 3000, 3000, 0, "close", 3000, 0},
        {"a close seen again closes nothing", false, WOM_CLOSE, 3000, 3000, 0, "", 3000, 0},
        {"a close with data of a stream whose open was missed", false, WOM_CLOSE, 600, 200, 400,
         "open 1/8/22050; data @200 400; close", 600, 0},
        {"equal positions at the end, a whole ring waiting", true, WOM_DONE, 131072, 131072, 131072,
         "data @131072 0; data @0 131072", 131072, 0},
        {"equal positions inside, a whole ring waiting", true, WOM_DONE, 5000, 5000, 131072,
         "data @5000 126072; data @0 5000", 5000, 0},
        {"lapped with equal positions", true, WOM_DONE, 5000, 5000, 131072 + 3000,
         "lost 3000; data @5000 126072; data @0 5000", 5000, 0},
        {"lapped with the writer ahead", true, WOM_DONE, 6000, 5000, 131072 + 1000,
         "lost 1000; data @6000 125072; data @0 6000", 6000, 0},
        {"a counter ahead by less than a ring: a buffer still being written", true, WOM_DONE, 6000,
         5000, 131072 + 500, "data @5000 1000", 6000, 131072 - 500},
        {"a whole ring at the close", true, WOM_CLOSE, 0, 0, 131072,
         "data @0 131072; data @0 0; close", 0, 0},
        {"a read position outside the ring counts as 0", true, WOM_DONE, 100, 200000, 100,
         "data @0 100", 100, 0},
        {"another message", true, WIM_DATA, 100, 0, 100, "", 0, 100},
    };
    for (const ReadStepCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets a new channel and reader, so no stream state or counter base carries
        // over.
        ReadStepRun().Run(c);
    }
}

TEST_F(Fixture, TheStreamFormatLastsUntilTheCloseAndOverADisconnect) {
    OpenStream();
    EXPECT_TRUE(reader.IsStreaming());
    // Arming again must not forget the stream, since no second open message will come to announce
    // its format.
    reader.Arm(*channel); // a reconnect during the stream
    EXPECT_EQ(reader.Format().sampleRate, 44100);
    morlenk::Store(channel->header.lastMessage, int32_t(WOM_CLOSE));
    reader.ReadStep(*channel, recorder);
    EXPECT_EQ(recorder.TakeLog(), "close");
    EXPECT_FALSE(reader.IsStreaming());
    // The channel count outlives the close, so IsStreaming, and not the format, tells whether a
    // stream is running.
    EXPECT_EQ(reader.Format().channels, 2) << "only the rate goes";
}

// The driver's own operations on one side, the reader on the other, with the
// wake-ups merged or missed as the event allows.
struct DriverFixture : Fixture {
    morlenk::EventLink link{morlenk::kOutEventName};
    HANDLE event = nullptr;
    // Everything the driver was given, in order, to compare with the bytes the recorder received.
    std::vector<uint8_t> played;
    // Runs on across buffers and wraps at 256, so a repeated, missing or swapped part shows unless
    // it is shifted by a multiple of 256.
    uint8_t next = 0;

    void SetUp() override {
        // The event has to exist before the driver opens it by name, and the reader is armed
        // before the stream opens, while the counter is still 0.
        event = ArmChannel(channel->header, morlenk::kOutEventName);
        ASSERT_NE(event, nullptr);
        reader.Arm(*channel);
        morlenk::OpenOutStream(*channel, link, wave_images::Pcm(2, 44100, 16));
        Wake();
        ASSERT_EQ(recorder.TakeLog(), "open 2/16/44100");
    }
    void TearDown() override {
        // The driver's link and the reader each hold their own handle to the event, and the link's
        // may be null if set-up stopped early.
        if (link.event)
            CloseHandle(link.event);
        CloseHandle(event);
    }

    void Play(uint32_t length) {
        std::vector<uint8_t> buffer(length);
        for (uint8_t& byte : buffer)
            byte = next++;
        morlenk::AddPlayedBuffer(*channel, link, buffer.data(), length);
        played.insert(played.end(), buffer.begin(), buffer.end());
    }
    // One wake-up of the worker, which the driver must have signalled.
    void Wake() {
        // The wait does not block: a missing signal fails at once. It also uses up the signal, so
        // several driver calls before one Wake count as a single wake-up.
        ASSERT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
        reader.ReadStep(*channel, recorder);
    }
};

// After the first buffer the write position stands at 131072, not 0. Each further buffer leaves it
// there, equal to the read position, so only the counter shows that a whole ring is waiting; the
// read then begins with an empty tail.
TEST_F(DriverFixture, BuffersOfTheRingsSizeArriveWhole) {
    for (int buffer = 0; buffer < 3; ++buffer) {
        Play(BUFFER_SIZE);
        Wake();
    }
    EXPECT_EQ(recorder.TakeLog(), "data @0 131072; data @131072 0; data @0 131072; "
                                  "data @131072 0; data @0 131072");
    EXPECT_EQ(recorder.bytes, played);
}

TEST_F(DriverFixture, TheLastBuffersAreHandedOnBeforeTheClose) {
    Play(4096);
    Wake();
    Play(4096);
    Play(1000);
    morlenk::CloseOutStream(*channel, link);
    Wake(); // one wake-up for both buffers and the close
    EXPECT_EQ(recorder.TakeLog(), "data @0 4096; data @4096 5096; close");
    EXPECT_EQ(recorder.bytes, played);
    // The header still says close, but the reader's stream has ended, so nothing is reported
    // twice. No signal is pending, hence the direct call instead of Wake.
    reader.ReadStep(*channel, recorder); // a late wake-up finds the close again
    EXPECT_EQ(recorder.TakeLog(), "");
}

TEST_F(DriverFixture, ALappedReaderGetsTheNewestRingAndTheCountOfWhatWasLost) {
    Play(1000);
    Wake();
    recorder.TakeLog();
    recorder.bytes.clear();
    size_t from = played.size();
    // Both positions stand at 1000. Three buffers add 196608 bytes, so 65536 are lost and the
    // writer ends at 197608 - 131072 = 66536. The newest ring is therefore the 64536 bytes from
    // there to the end, then 66536 from the start.
    for (int buffer = 0; buffer < 3; ++buffer)
        Play(65536);
    Wake();
    EXPECT_EQ(recorder.TakeLog(), "lost 65536; data @66536 64536; data @0 66536");
    // Skips the lost bytes, leaving exactly the last 131072 played.
    std::vector<uint8_t> newest(played.begin() + from + 65536, played.end());
    EXPECT_EQ(recorder.bytes, newest);
    recorder.bytes.clear();
    Play(2000); // and reading goes on as before
    Wake();
    EXPECT_EQ(recorder.TakeLog(), "data @66536 2000");
    EXPECT_EQ(channel->header.unreadBytes, 0);
}

TEST_F(DriverFixture, ASpuriousWakeUpAfterAReopenTakesNothing) {
    Play(60000);
    Play(60000);
    // The program closes and another one opens before the worker wakes: the
    // open drops the unread bytes with the positions, the counter keeps them.
    morlenk::CloseOutStream(*channel, link);
    morlenk::OpenOutStream(*channel, link, wave_images::Pcm(1, 8000, 8));
    Wake();
    // The header keeps just the latest message, so the close is never reported, and the 120000
    // unread bytes of the old stream must not turn up as data of the new one.
    EXPECT_EQ(recorder.TakeLog(), "open 1/8/8000");
    Play(50000);
    Wake();
    EXPECT_EQ(recorder.TakeLog(), "data @0 50000");
    Play(20000);
    Wake();
    // Here the positions are equal again, and what the counter kept from the first stream must not
    // be mistaken for a waiting ring.
    reader.ReadStep(*channel, recorder); // a wake-up that finds nothing new
    EXPECT_EQ(recorder.TakeLog(), "data @50000 20000");
}

// The driver's operations on the card's thread and the read step on a worker
// that wakes late now and then, so that wake-ups merge; the driver never runs
// a ring ahead, and plays a buffer of the ring's size now and then once the
// worker has caught up.
TEST(ReadStepWithADriverThread, EveryByteArrivesOnceAndInOrderUpToTheClose) {
    auto channel = std::make_unique<OutChannel>();
    morlenk::EventLink link{morlenk::kOutEventName};
    HANDLE event = ArmChannel(channel->header, morlenk::kOutEventName);
    ASSERT_NE(event, nullptr);
    OutChannelReader reader;
    reader.Arm(*channel);
    morlenk::OpenOutStream(*channel, link, wave_images::Pcm(2, 44100, 16));

    class Worker : public ReadReports {
    public:
        void StreamOpened(StreamFormat) override { ++opens; }
        void BytesLost(uint32_t bytes) override { lost += bytes; }
        void DataPart(const uint8_t* data, uint32_t size) override {
            bytes.insert(bytes.end(), data, data + size);
            consumed.fetch_add(size);
        }
        void StreamClosed() override { closed = true; }

        std::vector<uint8_t> bytes;
        // The only field the driver's side reads while the thread runs, hence atomic. The others
        // are plain and may be read only after the thread has ended.
        std::atomic<uint64_t> consumed{0};
        int opens = 0;
        uint64_t lost = 0;
        bool closed = false;
        bool timedOut = false;
    } worker;
    struct Run {
        HANDLE event;
        OutChannel* channel;
        OutChannelReader* reader;
        Worker* worker;
    } run{event, channel.get(), &reader, &worker};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID parameter) -> DWORD {
            Run& run = *static_cast<Run*>(parameter);
            for (int wake = 0; !run.worker->closed; ++wake) {
                // The time limit turns a lost signal into a failed check instead of a hang.
                if (WaitForSingleObject(run.event, 20000) != WAIT_OBJECT_0) {
                    run.worker->timedOut = true;
                    break;
                }
                // Every fifth wake-up, at 4, 9, 14 and so on, is delayed.
                if (wake % 5 == 4)
                    Sleep(1); // late: the next buffers' signals merge
                run.reader->ReadStep(*run.channel, *run.worker);
            }
            return 0;
        },
        &run, 0, nullptr);
    ASSERT_NE(thread, nullptr);

    std::vector<uint8_t> played;
    std::vector<uint8_t> buffer(BUFFER_SIZE);
    // The bytes come from a generator with a fixed seed, so each run is the same, and data read
    // from a wrong place does not match by a short repeating pattern.
    uint64_t seed = 1;
    // Waits (at most ten seconds) until the worker is at most `ahead` bytes behind.
    auto caughtUp = [&](uint64_t ahead) {
        DWORD start = GetTickCount();
        // Each buffer is appended to played before this is asked again, so consumed cannot exceed
        // it and the unsigned difference does not wrap.
        while (played.size() - worker.consumed.load() > ahead)
            if (GetTickCount() - start > 10000)
                return false;
            else
                Sleep(1);
        return true;
    };
    for (int n = 0; n < 400; ++n) {
        uint32_t size = n % 40 == 39 ? BUFFER_SIZE : uint32_t(1 + (n * 7919) % 30000);
        // Allows only as much backlog as still leaves room for the new buffer: for n = 1 the size
        // is 7920, so up to 123152 bytes may be unread. A buffer of the ring's size needs a
        // backlog of 0. This is why no loss is expected at the end.
        if (!caughtUp(size == BUFFER_SIZE ? 0 : BUFFER_SIZE - size)) {
            ADD_FAILURE() << "the worker did not take buffer " << n - 1;
            break;
        }
        for (uint32_t i = 0; i < size; ++i) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            buffer[i] = uint8_t(seed >> 56);
        }
        morlenk::AddPlayedBuffer(*channel, link, buffer.data(), size);
        played.insert(played.end(), buffer.begin(), buffer.begin() + size);
    }
    // The close ends the worker's loop, so it is sent even after the loop above gave up early.
    morlenk::CloseOutStream(*channel, link);
    // The thread uses run and worker, which live on this stack frame, and their plain fields can
    // be checked only once it has ended.
    ASSERT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    CloseHandle(thread);
    CloseHandle(event);
    EXPECT_FALSE(worker.timedOut);
    EXPECT_TRUE(worker.closed);
    EXPECT_EQ(worker.opens, 1);
    EXPECT_EQ(worker.lost, 0u);
    EXPECT_EQ(worker.bytes.size(), played.size());
    EXPECT_TRUE(worker.bytes == played) << "the bytes differ";
    // Both threads change the counter, so 0 here means that no addition or subtraction was lost
    // between them.
    EXPECT_EQ(channel->header.unreadBytes, 0);
}

} // namespace
} // namespace tolvane::streaming
