// wdmaud.drv's playback streams on simulated cards: pacing, order, positions,
// what reaches the sink, reset, pause, close, loops.
#include "wdmaud_fixture.h"

#include "support/results.h"

#include <gtest/gtest.h>

namespace {

using namespace wdmaud_test;
using platform::cards::CardSettings;
using std::chrono::milliseconds;

// A playback card whose sink is a file of the test's root.
class WdmaudPlayback : public testing::Test {
protected:
    // Each test picks its pace here: at 1 the card plays in real time, at 20 a 100 ms buffer takes
    // 5 ms. Tests that pass 0 check order and content and measure no time.
    void Add(DWORD speed) {
        CardSettings settings{.friendlyName = "Speakers", .play = true, .speed = speed};
        settings.sink = "file:" + sink_;
        AddCard(settings);
    }
    // Byte i is seed + 7 * i, cut to eight bits: seed 1 gives 1, 8, 15 and so on. As 7 is odd, the
    // values repeat only after 256 bytes, and two different seeds differ at every index, so
    // swapped buffers show up in a comparison.
    static std::string Pattern(size_t size, char seed) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = char(seed + i * 7);
        return bytes;
    }
    // Reads the sink anew at each call, so the result is what had reached the file by then. Call
    // it after the notifications or the reset that settle the content.
    std::string Played() const { return ReadFile(sink_); }

    const std::string sink_ = InRoot("played.raw");
    // A frame is 4 bytes, so the 17640-byte buffers used below are 4410 frames, or 100 ms.
    const WAVEFORMATEX format_ = wave_images::Pcm(2, 44100, 16); // 176,400 bytes a second
};

TEST_F(WdmaudPlayback, PlaysAtTheCardsPaceInOrderWithPositions) {
    Add(20);
    Stream stream(true);
    ASSERT_MMR(stream.Open(nullptr, 0, format_), MMSYSERR_NOERROR);
    // One second in ten buffers of 100 ms, each a pattern of its own.
    std::string all;
    std::vector<Buffer*> buffers;
    for (char i = 0; i < 10; ++i) {
        buffers.push_back(&stream.NewBuffer(Pattern(17640, char(i * 13))));
        all += buffers.back()->data;
    }
    Clock::time_point start = Clock::now();
    for (Buffer* buffer : buffers)
        ASSERT_MMR(stream.Queue(*buffer), MMSYSERR_NOERROR);
    ASSERT_TRUE(stream.WaitFor(WOM_DONE, 10));

    std::vector<Stream::Note> done = stream.Notes(WOM_DONE);
    ASSERT_EQ(done.size(), 10u);
    for (size_t i = 0; i < done.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(done[i].header, &buffers[i]->header);
        EXPECT_EQ(done[i].headerFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
        EXPECT_EQ(done[i].position, 17640 * (i + 1)) << "the position at its notification";
        // Never earlier than the card's clock allows: 5 ms per buffer at speed 20.
        EXPECT_GE(done[i].time - start, milliseconds(5 * (i + 1)));
        EXPECT_NE(done[i].thread, std::this_thread::get_id()) << "the card's own thread";
        EXPECT_EQ(reinterpret_cast<HWAVE>(done[i].device), Stream::kWave);
    }
    EXPECT_EQ(Played(), all);

    EXPECT_EQ(stream.Position(TIME_BYTES), 176400u);
    EXPECT_EQ(stream.Position(TIME_SAMPLES), 44100u);
    EXPECT_EQ(stream.Position(TIME_MS), 1000u);
    MMTIME smpte{};
    smpte.wType = TIME_SMPTE;
    ASSERT_MMR(stream.Send(WODM_GETPOS, reinterpret_cast<DWORD_PTR>(&smpte), sizeof smpte),
               MMSYSERR_NOERROR);
    EXPECT_EQ(smpte.wType, TIME_BYTES) << "what the card cannot tell comes back in bytes";
    EXPECT_EQ(smpte.u.cb, 176400u);
    EXPECT_MMR(stream.Send(WODM_GETPOS, 0, sizeof smpte), MMSYSERR_INVALPARAM);

    ASSERT_MMR(stream.Send(WODM_CLOSE), MMSYSERR_NOERROR);
    std::vector<Stream::Note> notes = stream.AllNotes();
    ASSERT_EQ(notes.size(), 12u);
    EXPECT_EQ(notes.front().message, WOM_OPEN);
    EXPECT_EQ(notes.back().message, WOM_CLOSE);
    EXPECT_EQ(notes.front().user, reinterpret_cast<DWORD_PTR>(&stream));
    EXPECT_MMR(stream.Send(WODM_GETPOS, 0, 0), MMSYSERR_INVALHANDLE) << "closed";
}

TEST_F(WdmaudPlayback, ACallbackMayWriteAndResetWithoutDeadlock) {
    Add(0);
    Stream stream(true);
    std::vector<Buffer*> buffers;
    for (char i = 0; i < 8; ++i)
        buffers.push_back(&stream.NewBuffer(Pattern(1000, i)));
    // Each notification writes the next buffer; the sixth resets instead.
    stream.onNote = [&](const Stream::Note& note) {
        if (note.message != WOM_DONE)
            return;
        size_t next = 0;
        while (&buffers[next]->header != note.header)
            ++next;
        ++next;
        if (next == 6) {
            EXPECT_MMR(stream.Send(WODM_RESET), MMSYSERR_NOERROR);
        } else if (next < buffers.size()) {
            EXPECT_MMR(stream.Send(WODM_WRITE, reinterpret_cast<DWORD_PTR>(&buffers[next]->header),
                                   sizeof(WAVEHDR)),
                       MMSYSERR_NOERROR);
        }
    };
    ASSERT_MMR(stream.Open(nullptr, 0, format_), MMSYSERR_NOERROR);
    for (Buffer* buffer : buffers)
        stream.Send(WODM_PREPARE, reinterpret_cast<DWORD_PTR>(&buffer->header), sizeof(WAVEHDR));
    ASSERT_MMR(stream.Queue(*buffers[0]), MMSYSERR_NOERROR);
    ASSERT_TRUE(stream.WaitFor(WOM_DONE, 6));
    std::string expected;
    for (size_t i = 0; i < 6; ++i)
        expected += buffers[i]->data;
    EXPECT_EQ(Played(), expected);
    EXPECT_EQ(stream.Position(), 0u) << "reset from the callback";
}

TEST_F(WdmaudPlayback, ResetHandsBackEveryBufferInOrder) {
    Add(1);
    Stream stream(true);
    ASSERT_MMR(stream.Open(nullptr, 0, format_), MMSYSERR_NOERROR);
    std::vector<Buffer*> buffers;
    for (char i = 0; i < 5; ++i) {
        buffers.push_back(&stream.NewBuffer(Pattern(176400, i)));
        ASSERT_MMR(stream.Queue(*buffers.back()), MMSYSERR_NOERROR);
    }
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_MMR(stream.Send(WODM_CLOSE), WAVERR_STILLPLAYING);
    EXPECT_MMR(stream.Send(WODM_UNPREPARE, reinterpret_cast<DWORD_PTR>(&buffers[4]->header),
                           sizeof(WAVEHDR)),
               WAVERR_STILLPLAYING);
    ASSERT_MMR(stream.Send(WODM_RESET), MMSYSERR_NOERROR);

    // Every buffer is back by the time the reset returns.
    std::vector<Stream::Note> done = stream.Notes(WOM_DONE);
    ASSERT_EQ(done.size(), 5u);
    for (size_t i = 0; i < done.size(); ++i) {
        EXPECT_EQ(done[i].header, &buffers[i]->header);
        EXPECT_EQ(buffers[i]->header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    }
    EXPECT_EQ(stream.Position(), 0u);
    // The sink holds what was played before the reset: a part of the first buffer.
    std::string played = Played();
    EXPECT_GT(played.size(), 0u);
    EXPECT_LT(played.size(), 176400u);
    EXPECT_EQ(played, buffers[0]->data.substr(0, played.size()));

    EXPECT_MMR(stream.Send(WODM_UNPREPARE, reinterpret_cast<DWORD_PTR>(&buffers[4]->header),
                           sizeof(WAVEHDR)),
               MMSYSERR_NOERROR);
    EXPECT_MMR(stream.Send(WODM_CLOSE), MMSYSERR_NOERROR);
    EXPECT_EQ(stream.AllNotes().back().message, WOM_CLOSE);
}

TEST_F(WdmaudPlayback, PauseHoldsThePositionAcrossAResetUntilRestart) {
    Add(20);
    Stream stream(true);
    ASSERT_MMR(stream.Open(nullptr, 0, format_), MMSYSERR_NOERROR);
    ASSERT_MMR(stream.Send(WODM_PAUSE), MMSYSERR_NOERROR);
    Buffer& first = stream.NewBuffer(Pattern(17640, 1));
    ASSERT_MMR(stream.Queue(first), MMSYSERR_NOERROR);
    std::this_thread::sleep_for(milliseconds(60));
    EXPECT_EQ(stream.Position(), 0u);
    EXPECT_TRUE(stream.Notes(WOM_DONE).empty());

    // A reset hands the buffer back but the stream stays paused.
    ASSERT_MMR(stream.Send(WODM_RESET), MMSYSERR_NOERROR);
    ASSERT_EQ(stream.Notes(WOM_DONE).size(), 1u);
    Buffer& second = stream.NewBuffer(Pattern(17640, 2));
    ASSERT_MMR(stream.Queue(second), MMSYSERR_NOERROR);
    std::this_thread::sleep_for(milliseconds(60));
    EXPECT_EQ(stream.Notes(WOM_DONE).size(), 1u);

    ASSERT_MMR(stream.Send(WODM_RESTART), MMSYSERR_NOERROR);
    ASSERT_TRUE(stream.WaitFor(WOM_DONE, 2));
    EXPECT_EQ(Played(), second.data);
    EXPECT_EQ(stream.Position(), 17640u);
}

TEST_F(WdmaudPlayback, HeaderChecks) {
    Add(0);
    Stream stream(true);
    ASSERT_MMR(stream.Open(nullptr, 0, format_), MMSYSERR_NOERROR);
    Buffer& buffer = stream.NewBuffer(Pattern(400, 3));
    auto header = reinterpret_cast<DWORD_PTR>(&buffer.header);
    EXPECT_MMR(stream.Send(WODM_WRITE, header, sizeof(WAVEHDR)), WAVERR_UNPREPARED);
    EXPECT_MMR(stream.Send(WODM_PREPARE, 0, sizeof(WAVEHDR)), MMSYSERR_INVALPARAM);
    EXPECT_MMR(stream.Send(WODM_PREPARE, header, sizeof(WAVEHDR) - 1), MMSYSERR_INVALPARAM);
    ASSERT_MMR(stream.Send(WODM_PREPARE, header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_TRUE(buffer.header.dwFlags & WHDR_PREPARED);
    ASSERT_MMR(stream.Send(WODM_PAUSE), MMSYSERR_NOERROR);
    ASSERT_MMR(stream.Send(WODM_WRITE, header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_MMR(stream.Send(WODM_WRITE, header, sizeof(WAVEHDR)), WAVERR_STILLPLAYING)
        << "already queued";
    ASSERT_MMR(stream.Send(WODM_RESTART), MMSYSERR_NOERROR);
    ASSERT_TRUE(stream.WaitFor(WOM_DONE, 1));
    EXPECT_MMR(stream.Send(WODM_UNPREPARE, header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_FALSE(buffer.header.dwFlags & WHDR_PREPARED);
    EXPECT_EQ(Played(), buffer.data) << "queued once, played once";
}

TEST_F(WdmaudPlayback, ACallbackMayCloseTheStream) {
    Add(0);
    Stream stream(true);
    stream.onNote = [&](const Stream::Note& note) {
        if (note.message == WOM_DONE) {
            EXPECT_MMR(stream.Send(WODM_CLOSE), MMSYSERR_NOERROR);
        }
    };
    ASSERT_MMR(stream.Open(nullptr, 0, format_), MMSYSERR_NOERROR);
    ASSERT_MMR(stream.Queue(stream.NewBuffer(Pattern(100, 0))), MMSYSERR_NOERROR);
    ASSERT_TRUE(stream.WaitFor(WOM_CLOSE, 1));
    std::vector<Stream::Note> notes = stream.AllNotes();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[1].message, WOM_DONE);
    EXPECT_EQ(notes[2].message, WOM_CLOSE);
}

// Loops: the headers from BEGINLOOP to ENDLOOP play dwLoops times and come
// back only when the loop is over.
TEST_F(WdmaudPlayback, LoopsRepeatAndComeBackAtTheirEnd) {
    Add(0);
    Stream stream(true);
    ASSERT_MMR(stream.Open(nullptr, 0, format_), MMSYSERR_NOERROR);
    Buffer& a = stream.NewBuffer(Pattern(100, 'a'));
    Buffer& b = stream.NewBuffer(Pattern(200, 'b'));
    Buffer& c = stream.NewBuffer(Pattern(300, 'c'));
    Buffer& d = stream.NewBuffer(Pattern(400, 'd'));
    Buffer& e = stream.NewBuffer(Pattern(500, 'e'));
    a.header.dwFlags = WHDR_BEGINLOOP;
    a.header.dwLoops = 3;
    c.header.dwFlags = WHDR_ENDLOOP;
    d.header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP; // a loop of one header
    d.header.dwLoops = 2;
    for (Buffer* buffer : {&a, &b, &c, &d, &e})
        ASSERT_MMR(stream.Queue(*buffer), MMSYSERR_NOERROR);
    ASSERT_TRUE(stream.WaitFor(WOM_DONE, 5));

    std::string pass = a.data + b.data + c.data;
    EXPECT_EQ(Played(), pass + pass + pass + d.data + d.data + e.data);
    std::vector<Stream::Note> done = stream.Notes(WOM_DONE);
    std::vector<WAVEHDR*> order;
    for (const Stream::Note& note : done)
        order.push_back(note.header);
    EXPECT_EQ(order,
              (std::vector<WAVEHDR*>{&a.header, &b.header, &c.header, &d.header, &e.header}));
    EXPECT_EQ(done[0].position, 3 * 600u) << "the loop's headers come back after its last pass";
    EXPECT_EQ(done[3].position, 3 * 600u + 800u);
}

TEST_F(WdmaudPlayback, BreakLoopEndsTheLoopAfterItsPass) {
    Add(20);
    Stream stream(true);
    ASSERT_MMR(stream.Open(nullptr, 0, format_), MMSYSERR_NOERROR);
    Buffer& loop = stream.NewBuffer(Pattern(17640, 'l'));
    Buffer& after = stream.NewBuffer(Pattern(1764, 'z'));
    loop.header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    loop.header.dwLoops = 1000000;
    ASSERT_MMR(stream.Queue(loop), MMSYSERR_NOERROR);
    ASSERT_MMR(stream.Queue(after), MMSYSERR_NOERROR);
    while (stream.Position() < 3 * 17640)
        std::this_thread::sleep_for(milliseconds(1));
    EXPECT_TRUE(stream.Notes(WOM_DONE).empty());
    ASSERT_MMR(stream.Send(WODM_BREAKLOOP), MMSYSERR_NOERROR);
    ASSERT_TRUE(stream.WaitFor(WOM_DONE, 2));

    std::string played = Played();
    ASSERT_GE(played.size(), 3 * loop.data.size() + after.data.size());
    size_t passes = (played.size() - after.data.size()) / loop.data.size();
    std::string expected;
    for (size_t i = 0; i < passes; ++i)
        expected += loop.data;
    EXPECT_EQ(played, expected + after.data) << "whole passes, then what follows the loop";
}

TEST_F(WdmaudPlayback, AnEventCallbackIsSetForEveryNotification) {
    Add(0);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    WAVEOPENDESC desc{};
    desc.lpFormat = const_cast<WAVEFORMATEX*>(&format_);
    desc.dwCallback = reinterpret_cast<DWORD_PTR>(event);
    DWORD_PTR instance = 0;
    DRIVERMESSAGEPROC wod = TheDriver().wod;
    ASSERT_MMR(wod(0, WODM_OPEN, reinterpret_cast<DWORD_PTR>(&instance),
                   reinterpret_cast<DWORD_PTR>(&desc), CALLBACK_EVENT),
               MMSYSERR_NOERROR);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "the open";
    Buffer buffer(Pattern(100, 0));
    auto header = reinterpret_cast<DWORD_PTR>(&buffer.header);
    wod(0, WODM_PREPARE, instance, header, sizeof(WAVEHDR));
    ASSERT_MMR(wod(0, WODM_WRITE, instance, header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0) << "the buffer";
    EXPECT_TRUE(buffer.header.dwFlags & WHDR_DONE);
    ASSERT_MMR(wod(0, WODM_CLOSE, instance, 0, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "the close";
    CloseHandle(event);
}

} // namespace
