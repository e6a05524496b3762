// wdmaud.drv's ALSA back end, end to end against the paced test card: bytes
// in order, real-time pacing, positions from the card, underruns and
// overruns recovered, reset, close while playing, periods that follow the
// program's buffers, refused formats, cardtool.
#include "alsa_test_config.h"
#include "wdmaud_fixture.h"

#include "support/process.h"
#include "support/results.h"
#include "support/wave_images.h"

#include <gtest/gtest.h>

namespace {

using namespace wdmaud_test;
using platform::cards::CardSettings;
using std::chrono::milliseconds;

constexpr DWORD kRate = 44100;
// Rounded down to 176, which is still a whole number of 4-byte frames.
constexpr DWORD kBytesPerMs = kRate * 4 / 1000; // 16 bits, 2 channels: 176 (of 176.4)
// 882 frames of 4 bytes. Written out because 20 * kBytesPerMs would give only 3520.
constexpr DWORD k20Ms = 3528;                   // bytes of 20 ms

// Byte i is seed + 7 * i, wrapped to 8 bits. Buffers made with different seeds differ at every
// position, so swapped or repeated buffers show up when the sink is compared.
std::string Pattern(size_t size, char seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7);
    return bytes;
}

// Keeps the fraction of a millisecond, which the short lower bounds such as 0.9 * 5 need.
double Ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Queues `count` buffers of 20 ms, buffer i holding Pattern(k20Ms, i * step);
// all they hold, in order.
std::string QueueTwentyMsBuffers(Stream& stream, int count, int step) {
    std::string all;
    for (int i = 0; i < count; ++i) {
        Buffer& buffer = stream.NewBuffer(Pattern(k20Ms, char(i * step)));
        all += buffer.data;
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function that
        // returns void.
        EXPECT_MMR(stream.Queue(buffer), MMSYSERR_NOERROR);
    }
    return all;
}

// Gives each test one card on the ALSA device "testcard" that both plays and records. The tests
// compare what they queued with the card's sink file, and the times of the notifications with the
// length of the audio.
class AlsaCard : public testing::Test {
protected:
    void SetUp() override {
        alsa_test::UseAlsaConfig();
        CardSettings settings{.friendlyName = "Test card", .play = true, .record = true};
        settings.device = "testcard";
        card_ = AddCard(settings);
    }
    // Reads the sink file anew on each call, so a test can look at it midway and again at the end.
    std::string Played() const { return ReadFile(alsa_test::TestCardSink()); }

    platform::cards::Card card_;
    // 4 bytes a frame and 176400 bytes a second; kBytesPerMs, k20Ms and the sizes in the period
    // test assume this format.
    const WAVEFORMATEX format_ = wave_images::Pcm(2, kRate, 16);
};

TEST_F(AlsaCard, PlaysInOrderAtRealTimeHandingBackWhatTheCardPlayed) {
    Stream stream(true);
    ASSERT_MMR(stream.Open(nullptr, 0, format_), MMSYSERR_NOERROR);
    // 300 ms in 15 buffers of 20 ms.
    std::string all;
    // The pointers are kept while more buffers are made, so the test relies on NewBuffer returning
    // references that stay valid.
    std::vector<Buffer*> buffers;
    for (char i = 0; i < 15; ++i) {
        buffers.push_back(&stream.NewBuffer(Pattern(k20Ms, char(i * 13))));
        all += buffers.back()->data;
    }
    // Taken after the patterns are built but before the first buffer is queued, so the times
    // measured cover queueing and playing only.
    Clock::time_point start = Clock::now();
    for (Buffer* buffer : buffers)
        ASSERT_MMR(stream.Queue(*buffer), MMSYSERR_NOERROR);
    ASSERT_TRUE(stream.WaitFor(WOM_DONE, 15, 5000));
    double took = Ms(Clock::now() - start);

    std::vector<Stream::Note> done = stream.Notes(WOM_DONE);
    ASSERT_EQ(done.size(), 15u);
    for (size_t i = 0; i < done.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(done[i].header, &buffers[i]->header) << "in order";
        // Handed back once played: not before the card's clock got there.
        EXPECT_GE(Ms(done[i].time - start), 0.9 * 20 * double(i + 1));
        // Buffer 0 needs at least 3528 bytes played, buffer 14 all 52920. A driver that reported
        // bytes written would be caught by the time check above instead, so the two belong
        // together.
        EXPECT_GE(done[i].position, k20Ms * (i + 1)) << "the card's position, past this buffer";
        EXPECT_LE(done[i].position, all.size());
    }
    EXPECT_GE(took, 0.9 * 300);
    EXPECT_LE(took, 300 + 1000) << "real time, with a generous margin for a busy machine";
    EXPECT_EQ(Played(), all);
    EXPECT_EQ(stream.Position(TIME_BYTES), all.size());
    // 52920 bytes at 176400 bytes a second are exactly 300 ms.
    EXPECT_EQ(stream.Position(TIME_MS), 300u);
    EXPECT_MMR(stream.Send(WODM_CLOSE), MMSYSERR_NOERROR);
}

TEST_F(AlsaCard, PlaysABufferShorterThanTheCardsStartThreshold) {
    Stream stream(true);
    ASSERT_MMR(stream.Open(nullptr, 0, format_), MMSYSERR_NOERROR);
    // 880 bytes, or 220 whole frames. If the card waited for more data before starting, WOM_DONE
    // would never come and the wait below would time out.
    Buffer& buffer = stream.NewBuffer(Pattern(5 * kBytesPerMs, 'q')); // 5 ms
    Clock::time_point start = Clock::now();
    ASSERT_MMR(stream.Queue(buffer), MMSYSERR_NOERROR);
    ASSERT_TRUE(stream.WaitFor(WOM_DONE, 1, 5000));
    EXPECT_GE(Ms(stream.Notes(WOM_DONE)[0].time - start), 0.9 * 5) << "played, not just taken";
    EXPECT_EQ(Played(), buffer.data);
    EXPECT_EQ(stream.Position(TIME_BYTES), buffer.data.size());
}

TEST_F(AlsaCard, RecoversFromAnUnderrunAndCountsIt) {
    Stream stream(true);
    ASSERT_MMR(stream.Open(nullptr, 0, format_), MMSYSERR_NOERROR);
    // The first notification holds up the card thread far longer than the
    // card's buffer lasts, so the card runs out while buffers wait.
    bool first = true;
    // Set before anything is queued, so that the very first WOM_DONE meets it. Only that one
    // sleeps; later notifications pass straight through.
    stream.onNote = [&](const Stream::Note& note) {
        if (note.message == WOM_DONE && first) {
            first = false;
            std::this_thread::sleep_for(milliseconds(150));
        }
    };
    // 160 ms in all. With 20 ms periods in a buffer of four the card holds at most 80 ms, so a
    // stall of 150 ms drains it while later buffers still wait.
    std::string all = QueueTwentyMsBuffers(stream, 8, 29);
    ASSERT_TRUE(stream.WaitFor(WOM_DONE, 8, 5000));
    EXPECT_EQ(Played(), all) << "nothing lost or repeated across the underrun";
    EXPECT_EQ(stream.Position(TIME_BYTES), all.size());
    std::string log = test_support::ReadDebugLog();
    EXPECT_NE(log.find("card " + card_.id + ": underrun (1 so far), recovered"), std::string::npos)
        << log;
}

TEST_F(AlsaCard, ResetHandsEveryBufferBackAtOnceAndPlaysOnAfterwards) {
    Stream stream(true);
    ASSERT_MMR(stream.Open(nullptr, 0, format_), MMSYSERR_NOERROR);
    std::string first = QueueTwentyMsBuffers(stream, 10, 3);
    // Two buffers back means the card is in the middle of playing, so the reset has both played
    // and unplayed data to deal with.
    ASSERT_TRUE(stream.WaitFor(WOM_DONE, 2, 5000));
    Clock::time_point before = Clock::now();
    ASSERT_MMR(stream.Send(WODM_RESET), MMSYSERR_NOERROR);
    EXPECT_LT(Ms(Clock::now() - before), 1000) << "no waiting for the card to play on";
    // Counted without waiting: the notifications for the unplayed buffers have to arrive during
    // the reset call itself.
    EXPECT_EQ(stream.Notes(WOM_DONE).size(), 10u) << "every buffer back before the reset returns";
    EXPECT_EQ(stream.Position(TIME_BYTES), 0u);
    size_t playedBefore = Played().size();
    // Compares only as many bytes as reached the sink, since the reset may cut playback off at any
    // point. The next check makes sure that something really was cut off.
    EXPECT_EQ(first.compare(0, playedBefore, Played()), 0) << "what reached the card is in order";
    EXPECT_LT(playedBefore, first.size());

    Buffer& after = stream.NewBuffer(Pattern(k20Ms * 3, 'a'));
    ASSERT_MMR(stream.Queue(after), MMSYSERR_NOERROR);
    // The notes add up over the whole test: 10 from before the reset and 1 for the new buffer.
    ASSERT_TRUE(stream.WaitFor(WOM_DONE, 11, 5000));
    // The sink file goes on growing across the reset, so the part from before it is cut off. The
    // position, in contrast, started again from 0 and counts only the new 10584 bytes.
    EXPECT_EQ(Played().substr(playedBefore), after.data);
    EXPECT_EQ(stream.Position(TIME_BYTES), after.data.size());
}

TEST_F(AlsaCard, ClosesWhilePlayingOnlyAfterAReset) {
    Stream stream(true);
    ASSERT_MMR(stream.Open(nullptr, 0, format_), MMSYSERR_NOERROR);
    // 400 ms of audio, so that plenty is still unplayed when the first buffer comes back and the
    // close is tried.
    for (char i = 0; i < 20; ++i)
        ASSERT_MMR(stream.Queue(stream.NewBuffer(Pattern(k20Ms, i))), MMSYSERR_NOERROR);
    ASSERT_TRUE(stream.WaitFor(WOM_DONE, 1, 5000));
    EXPECT_MMR(stream.Send(WODM_CLOSE), WAVERR_STILLPLAYING);
    Clock::time_point before = Clock::now();
    ASSERT_MMR(stream.Send(WODM_RESET), MMSYSERR_NOERROR);
    ASSERT_MMR(stream.Send(WODM_CLOSE), MMSYSERR_NOERROR);
    EXPECT_LT(Ms(Clock::now() - before), 1000);
    EXPECT_TRUE(stream.WaitFor(WOM_CLOSE, 1, 1000));

    // The card is free again at once.
    Stream again(true);
    // The first stream object still exists here, so it must be the WODM_CLOSE that freed the card,
    // not the end of the object's life.
    EXPECT_MMR(again.Open(nullptr, 0, format_), MMSYSERR_NOERROR);
}

TEST_F(AlsaCard, PauseKeepsWhatTheCardHoldsAndPlaysOnAfterRestart) {
    Stream stream(true);
    ASSERT_MMR(stream.Open(nullptr, 0, format_), MMSYSERR_NOERROR);
    std::string all = QueueTwentyMsBuffers(stream, 6, 41);
    Clock::time_point start = Clock::now();
    ASSERT_TRUE(stream.WaitFor(WOM_DONE, 1, 5000));
    ASSERT_MMR(stream.Send(WODM_PAUSE), MMSYSERR_NOERROR);
    DWORD pausedAt = stream.Position(TIME_BYTES);
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_LT(stream.Notes(WOM_DONE).size(), 6u) << "buffers stay while paused";
    // One buffer of 20 ms is allowed for, as the card may move a little around the pause; playing
    // on through the 100 ms sleep would go well past that.
    EXPECT_LE(stream.Position(TIME_BYTES), pausedAt + k20Ms) << "the card stands still";
    ASSERT_MMR(stream.Send(WODM_RESTART), MMSYSERR_NOERROR);
    ASSERT_TRUE(stream.WaitFor(WOM_DONE, 6, 5000));
    // 120 ms of audio plus the 100 ms pause, less the usual tenth: at least 198 ms.
    EXPECT_GE(Ms(Clock::now() - start), 0.9 * (120 + 100));
    EXPECT_EQ(Played(), all) << "nothing dropped or repeated by the pause";
    EXPECT_EQ(stream.Position(TIME_BYTES), all.size());
}

TEST_F(AlsaCard, RecordsTheCardsPatternInOrderAndRecoversFromAnOverrun) {
    Stream stream(false);
    ASSERT_MMR(stream.Open(nullptr, 0, format_), MMSYSERR_NOERROR);
    bool first = true;
    // Holds up the first WIM_DATA for 150 ms. The card's buffer takes four periods of 20 ms, so it
    // fills up and overruns in the meantime.
    stream.onNote = [&](const Stream::Note& note) {
        if (note.message == WIM_DATA && first) {
            first = false;
            std::this_thread::sleep_for(milliseconds(150));
        }
    };
    std::vector<Buffer*> buffers;
    for (int i = 0; i < 6; ++i) {
        buffers.push_back(&stream.NewBuffer(k20Ms));
        ASSERT_MMR(stream.Queue(*buffers.back()), MMSYSERR_NOERROR);
    }
    Clock::time_point start = Clock::now();
    ASSERT_MMR(stream.Send(WIDM_START), MMSYSERR_NOERROR);
    ASSERT_TRUE(stream.WaitFor(WIM_DATA, 6, 5000));
    EXPECT_GE(Ms(Clock::now() - start), 0.9 * 120);
    std::string recorded;
    for (Buffer* buffer : buffers)
        recorded += buffer->Recorded();
    ASSERT_EQ(recorded.size(), 6 * k20Ms);
    // The card records a running count of bytes, so the pattern must go on across buffers and
    // across the overrun: byte 3528, the first of the second buffer, has to be 200. ASSERT stops
    // at the first wrong byte instead of reporting thousands.
    for (size_t i = 0; i < recorded.size(); ++i)
        ASSERT_EQ(uint8_t(recorded[i]), i & 0xFF) << "byte " << i;
    EXPECT_EQ(stream.Position(TIME_BYTES), recorded.size());
    std::string log = test_support::ReadDebugLog();
    EXPECT_NE(log.find("card " + card_.id + ": overrun (1 so far), recovered"), std::string::npos)
        << log;
}

// The card's periods follow the program's buffers: as long as the shortest
// one queued when the card starts, 10 ms at least and a quarter second at
// most, in a buffer of four; every byte still moves in order, and no buffer
// comes back before the card got through it.
struct PeriodCase {
    const char* name;
    bool playback;
    // In the order they are queued; the test adds them up to find when each buffer is due.
    std::vector<DWORD> buffersMs;
    unsigned long period; // the card's, in frames
};

// The period is the shortest length, held between 10 and 250 ms, times 44.1 frames: 30 ms gives
// 1323, 5 ms is raised to 10 and gives 441, and 400 ms is cut to 250 and gives 11025.
const PeriodCase kPeriodCases[] = {
    {"PlaybackIn100MsBuffers", true, {100, 100, 100}, 4410},
    {"PlaybackIn5MsBuffersTakes10Ms", true, {5, 5, 5, 5}, 441},
    {"PlaybackInA400MsBufferTakesAQuarterSecond", true, {400}, 11025},
    {"PlaybackFollowsTheShortestBuffer", true, {100, 30, 100}, 1323},
    {"RecordingIn20MsBuffers", false, {20, 20, 20}, 882},
    {"RecordingFollowsTheShortestBuffer", false, {40, 20, 40}, 882},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of its raw bytes.
void PrintTo(const PeriodCase& c, std::ostream* os) {
    *os << c.name;
}

class AlsaCardPeriods : public AlsaCard, public testing::WithParamInterface<PeriodCase> {};

TEST_P(AlsaCardPeriods, FollowTheProgramsBuffers) {
    const PeriodCase& c = GetParam();
    Stream stream(c.playback);
    ASSERT_MMR(stream.Open(nullptr, 0, format_), MMSYSERR_NOERROR);
    std::vector<Buffer*> buffers;
    std::string all;
    for (size_t i = 0; i < c.buffersMs.size(); ++i) {
        // Divides before multiplying by 4 to get whole frames: 5 ms gives 220 frames, so 880
        // bytes. Multiplying first would give 882, which ends in the middle of a frame.
        size_t bytes = size_t(c.buffersMs[i]) * kRate / 1000 * 4;
        buffers.push_back(c.playback ? &stream.NewBuffer(Pattern(bytes, char(i * 31)))
                                     : &stream.NewBuffer(bytes));
        // For recording only the total length of this string is used later; the expected bytes
        // come from the card's counting pattern.
        all += buffers.back()->data;
    }
    Clock::time_point start = Clock::now();
    for (Buffer* buffer : buffers)
        ASSERT_MMR(stream.Queue(*buffer), MMSYSERR_NOERROR);
    // Recording begins with this message, sent once all buffers are queued, so the shortest of
    // them is already known when the card is set up.
    if (!c.playback) {
        ASSERT_MMR(stream.Send(WIDM_START), MMSYSERR_NOERROR);
    }
    const UINT done = c.playback ? WOM_DONE : WIM_DATA;
    ASSERT_TRUE(stream.WaitFor(done, buffers.size(), 5000));

    std::vector<Stream::Note> notes = stream.Notes(done);
    double due = 0;
    for (size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(notes[i].header, &buffers[i]->header) << "in order";
        // Adds up the lengths so far: buffers of 100, 30 and 100 ms are due at 100, 130 and 230
        // ms, and may not come back before 90, 117 and 207.
        due += c.buffersMs[i];
        EXPECT_GE(Ms(notes[i].time - start), 0.9 * due) << "not before the card got through it";
    }
    if (c.playback) {
        EXPECT_EQ(Played(), all);
    } else {
        std::string recorded;
        for (Buffer* buffer : buffers)
            recorded += buffer->Recorded();
        ASSERT_EQ(recorded.size(), all.size());
        for (size_t i = 0; i < recorded.size(); ++i)
            ASSERT_EQ(uint8_t(recorded[i]), i & 0xFF) << "byte " << i;
    }
    EXPECT_EQ(stream.Position(TIME_BYTES), all.size());
    alsa_test::CardSetup setup = alsa_test::LastTestCardSetup(c.playback);
    EXPECT_EQ(setup.period, c.period);
    EXPECT_EQ(setup.buffer, 4 * c.period);
    EXPECT_MMR(stream.Send(c.playback ? WODM_CLOSE : WIDM_CLOSE), MMSYSERR_NOERROR);
}

// The case name becomes part of the test's name, so names in the table must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, AlsaCardPeriods, testing::ValuesIn(kPeriodCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The position is what the card has played: asked as often as a program may,
// from another thread while the card thread moves its periods, it never goes
// back and never passes what was written.
TEST_F(AlsaCard, ThePositionNeverGoesBackWhileTheCardMovesPeriods) {
    Stream stream(true);
    ASSERT_MMR(stream.Open(nullptr, 0, format_), MMSYSERR_NOERROR);
    std::string all = QueueTwentyMsBuffers(stream, 15, 17);
    DWORD last = 0;
    size_t looks = 0;
    // The limit on looks ends the loop even if buffers never come back; the wait after it then
    // reports the failure.
    while (stream.Notes(WOM_DONE).size() < 15 && looks < 50000000) {
        DWORD now = stream.Position(TIME_BYTES);
        ++looks;
        // Equal is fine, since many looks fall between two moves of the card.
        ASSERT_GE(now, last) << "after " << looks << " looks";
        ASSERT_LE(now, all.size());
        last = now;
    }
    ASSERT_TRUE(stream.WaitFor(WOM_DONE, 15, 5000));
    EXPECT_EQ(stream.Position(TIME_BYTES), all.size());
}

TEST_F(AlsaCard, RefusesFormatsTheCardCannotTake) {
    CardSettings settings{.friendlyName = "48k only", .play = true, .record = true};
    settings.device = "card48k";
    platform::cards::Card only48k = AddCard(settings);
    // Only the device changes, so both cards share a friendly name and are told apart by their
    // interface paths.
    settings.device = "no-such-alsa-device";
    platform::cards::Card missing = AddCard(settings);
    struct Case {
        const platform::cards::Card* card;
        WAVEFORMATEX format;
        MMRESULT expected;
    } cases[] = {
        {&only48k, wave_images::Pcm(2, 44100, 16), WAVERR_BADFORMAT},
        {&only48k, wave_images::Pcm(2, 48000, 16), MMSYSERR_NOERROR},
        {&only48k, wave_images::Pcm(1, 48000, 8), MMSYSERR_NOERROR},
        {&missing, wave_images::Pcm(2, 48000, 16), MMSYSERR_ERROR},
    };
    // Each case runs for playback and capture, first as a query and then as a real open, and both
    // must give the same answer. A device that does not exist is a general error, not a bad
    // format.
    for (const Case& c : cases) {
        for (bool playback : {true, false}) {
            SCOPED_TRACE(c.card->device + (playback ? " playback " : " capture ") +
                         std::to_string(c.format.nSamplesPerSec));
            std::u16string path = Wide(c.card->interfacePath);
            Stream query(playback);
            EXPECT_EQ(query.Open(&path, 0, c.format, WAVE_FORMAT_QUERY), c.expected);
            Stream stream(playback);
            EXPECT_EQ(stream.Open(&path, 0, c.format), c.expected);
        }
    }
}

TEST_F(AlsaCard, CardtoolAddsListsAndOffersAlsaDevices) {
    test_support::RunResult added =
        test_support::Run(CARDTOOL, {"add", "--name", "Desk", "--alsa", "hw:0,0", "--play"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_NE(added.out.find("    backend    alsa\n    device     hw:0,0\n"), std::string::npos)
        << added.out;
    EXPECT_EQ(added.out.find("sink"), std::string::npos) << "no simulated settings";
    std::vector<platform::cards::Card> cards;
    ASSERT_EQ(platform::cards::ReadCards(&cards), ERROR_SUCCESS);
    // The card added by SetUp comes first, so the new one is cards[1].
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[1].backend, "alsa");
    EXPECT_EQ(cards[1].device, "hw:0,0");

    EXPECT_EQ(test_support::Run(CARDTOOL, {"set", cards[1].id, "--alsa", "default"}).exitCode, 0);
    ASSERT_EQ(platform::cards::ReadCards(&cards), ERROR_SUCCESS);
    EXPECT_EQ(cards[1].device, "default");

    // Apart from --speed the arguments have the same form as the add that worked above, so that
    // option is what gets refused.
    test_support::RunResult bad = test_support::Run(
        CARDTOOL, {"add", "--name", "X", "--alsa", "default", "--play", "--speed", "2"});
    EXPECT_EQ(bad.exitCode, 2) << "an ALSA card has no simulated settings";

    test_support::RunResult offered = test_support::Run(CARDTOOL, {"alsa-devices"});
    ASSERT_EQ(offered.exitCode, 0) << offered.err;
    EXPECT_NE(offered.out.find("testcard"), std::string::npos) << offered.out;
    EXPECT_NE(offered.out.find("Paced test card"), std::string::npos) << offered.out;
}

} // namespace
