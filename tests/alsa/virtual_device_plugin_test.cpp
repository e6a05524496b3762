// The virtual devices' ALSA plugin with the real aplay, arecord and sox, in a
// fresh platform root whose real card is the paced test card (an ALSA card
// too), installed with scripts/install-alsa-plugin for this test's "user",
// while channelhost captures or injects: formats, every byte in order to the
// host and the card, drain, drop, pause, underruns, a part period left to
// play, the card's periods as long as the program's, rewinds and forwards, a sound server's way of
// reading through mmap, rates above what the host can be told, a program without a runtime folder,
// a host killed mid-stream.
#include "alsa_test_config.h"
#include "plugin_machine.h"
#include "support/pattern.h"

#include "support/host_process.h"
#include "support/process.h"
#include "support/test_root.h"
#include "support/ui_log.h"
#include "support/wave_images.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_support::InRoot;
using test_support::Pattern;
using test_support::ReadFile;
using test_support::RunResult;
using testing::HasSubstr;
using Clock = std::chrono::steady_clock;

using alsa_test::External;
using alsa_test::Host;
using alsa_test::WavData;
using alsa_test::WriteWav;

// Waits until a file holds more than `bytes` (the stream is flowing) or 20 s
// have passed; whether it does.
bool GrowsPast(const std::string& path, off_t bytes) {
    Clock::time_point until = Clock::now() + std::chrono::seconds(20);
    struct stat info {};
    while ((stat(path.c_str(), &info) != 0 || info.st_size <= bytes) && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return stat(path.c_str(), &info) == 0 && info.st_size > bytes;
}

class VirtualDevicePlugin : public testing::Test {
protected:
    void SetUp() override { alsa_test::SetUpPluginMachine(); }
    void TearDown() override {
        EXPECT_TRUE(test_support::ui::ReadLog().order.empty())
            << "a program asked a person: " << ReadFile(InRoot("ui.log"));
    }

    // What the card played: the test card's file.
    static std::string CardPlayed() { return ReadFile(alsa_test::TestCardSink()); }
};

// What a player played: the data, then (aplay fills its last period) only
// silence of the format.
void ExpectDataThenSilence(const std::string& got, const std::string& data, uint16_t bits) {
    // The length is checked first and fatally, because the search for silence below starts at
    // data.size() and says nothing about a shorter stream.
    ASSERT_GE(got.size(), data.size());
    EXPECT_TRUE(got.compare(0, data.size(), data) == 0) << "the data, in order";
    // 8-bit PCM is unsigned with its middle at 0x80, while 16-bit samples are signed and silent at
    // 0. If nothing follows the data, the search finds nothing and the check passes too.
    char silence = bits == 8 ? char(0x80) : '\0';
    EXPECT_EQ(got.find_first_not_of(silence, data.size()), std::string::npos)
        << "only silence after the data";
}

// A recording of the host's counting pattern: each byte one more than the last.
void ExpectCounting(const std::string& recorded, size_t bytes) {
    ASSERT_EQ(recorded.size(), bytes);
    // Only neighbours are compared, so a recording may begin at any value of the counter. Both
    // sides are cut to 8 bits so that 255 followed by 0 counts as one more.
    for (size_t i = 1; i < recorded.size(); ++i)
        ASSERT_EQ(uint8_t(recorded[i]), uint8_t(recorded[i - 1] + 1)) << "byte " << i;
}

TEST_F(VirtualDevicePlugin, AplayAndArecordListTheDevicesAndUninstallingTakesThemOut) {
    RunResult playback = External("/usr/bin/aplay", {"-L"});
    ASSERT_EQ(playback.exitCode, 0) << playback.err;
    EXPECT_THAT(playback.out, HasSubstr("virtual_playback\n    Virtual Device Playback\n"));
    EXPECT_THAT(playback.out, HasSubstr("virtual_record\n    Virtual Device Record\n"));
    RunResult capture = External("/usr/bin/arecord", {"-L"});
    EXPECT_THAT(capture.out, HasSubstr("virtual_record\n    Virtual Device Record\n"));

    // The sound servers' fragments go with it, and a default.pa the script made.
    const std::string servers[] = {
        InRoot("home/.config/pipewire/pipewire.conf.d/60-virtual-devices.conf"),
        InRoot("home/.config/pulse/virtual-devices.pa"), InRoot("home/.config/pulse/default.pa")};
    for (const std::string& file : servers)
        EXPECT_EQ(access(file.c_str(), F_OK), 0) << file;
    EXPECT_THAT(ReadFile(servers[2]), HasSubstr(".include " + servers[1]));

    RunResult removed = test_support::Run("/bin/bash", {INSTALL_SCRIPT, "--uninstall"});
    ASSERT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_THAT(External("/usr/bin/aplay", {"-L"}).out, testing::Not(HasSubstr("virtual_")));
    for (const std::string& file : servers)
        EXPECT_NE(access(file.c_str(), F_OK), 0) << file;
}

TEST_F(VirtualDevicePlugin, TakesOnlyWhatTheVirtualDevicesTakeAndPlugConvertsTheRest) {
    // 32-bit float samples: not a format of the virtual devices.
    using namespace wave_images;
    // 4,410 frames of 2 channels with 4 bytes each, 35,280 bytes or 0.1 s of silence.
    std::string samples(4410 * 2 * 4, '\0');
    std::ofstream(InRoot("float.wav"), std::ios::binary)
        << Riff(Fmt(Format(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32)) + Chunk("data", samples));
    // No host runs yet: the host started below waits for one stream, and this attempt must not be
    // it. On a refused format aplay prints those the device does offer, which is where U8 and
    // S16_LE come from.
    RunResult refused =
        External("/usr/bin/aplay", {"-q", "-D", "virtual_playback", InRoot("float.wav")});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_THAT(refused.err, HasSubstr("U8"));
    EXPECT_THAT(refused.err, HasSubstr("S16_LE"));

    Host host({"capture", InRoot("captured.raw")});
    RunResult converted =
        External("/usr/bin/aplay", {"-q", "-D", "plug:virtual_playback", InRoot("float.wav")});
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    // 16 bits although the file holds 32-bit floats: the conversion happened in front of the
    // virtual device.
    EXPECT_THAT(host.Finish().out, HasSubstr("stream opened: 2 channels, 16 bits, 44100 Hz\n"));
}

// One row of the format table. From here on the plain name Format means this type, so a function
// further down that wants the Format of wave_images has to qualify it.
struct Format {
    const char* name;
    uint32_t rate;
    uint16_t bits;
    uint16_t channels;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Format.
// Without it a failure shows the struct as raw bytes.
void PrintTo(const Format& format, std::ostream* out) {
    *out << format.name;
}

// About 0.3 s of each.
const Format kFormats[] = {
    {"Mono8At8000", 8000, 8, 1},       {"Mono16At22050", 22050, 16, 1},
    {"Stereo16At44100", 44100, 16, 2}, {"Stereo16At48000", 48000, 16, 2},
    {"Stereo8At64000", 64000, 8, 2},
};

// The frames are rounded down first, so the result is always a whole number of frames. For 22,050
// Hz mono with 16 bits: 66,150 / 10 = 6,615 frames, 13,230 bytes. The arecord test asks for the
// same frame count, so change both together.
size_t Bytes(const Format& f) {
    return size_t(f.rate * 3 / 10) * f.channels * f.bits / 8;
}

class PluginFormats : public VirtualDevicePlugin, public testing::WithParamInterface<Format> {};

TEST_P(PluginFormats, EveryByteAplayPlaysReachesTheHostAndTheCardInOrder) {
    const Format& f = GetParam();
    std::string data = Pattern(Bytes(f));
    WriteWav(InRoot("music.wav"), f.rate, f.bits, f.channels, data);
    std::string captured = InRoot("captured.raw");
    Host host({"capture", captured});
    RunResult play =
        External("/usr/bin/aplay", {"-q", "-D", "virtual_playback", InRoot("music.wav")});
    ASSERT_EQ(play.exitCode, 0) << play.err;
    RunResult hosted = host.Finish();
    EXPECT_THAT(hosted.out,
                HasSubstr("stream opened: " + std::to_string(f.channels) + " channels, " +
                          std::to_string(f.bits) + " bits, " + std::to_string(f.rate) + " Hz\n"));
    std::string got = ReadFile(captured);
    ExpectDataThenSilence(got, data, f.bits);
    EXPECT_TRUE(CardPlayed() == got)
        << "the card played what the host got: " << CardPlayed().size() << " vs " << got.size();
}

TEST_P(PluginFormats, ArecordRecordsWhatTheHostInjects) {
    const Format& f = GetParam();
    Host host({"inject", "--counter"});
    std::string wav = InRoot("rec.wav");
    // arecord's -s counts frames, not bytes, so it stops by itself after 0.3 s.
    RunResult record =
        External("/usr/bin/arecord",
                 {"-q", "-D", "virtual_record", "-t", "wav", "-f", f.bits == 8 ? "U8" : "S16_LE",
                  "-r", std::to_string(f.rate), "-c", std::to_string(f.channels), "-s",
                  std::to_string(f.rate * 3 / 10), wav});
    ASSERT_EQ(record.exitCode, 0) << record.err;
    host.Finish();
    ExpectCounting(WavData(wav), Bytes(f));
}

// The row's name becomes the end of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, PluginFormats, testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VirtualDevicePlugin, SoxPlaysIntoAndRecordsFromTheDevices) {
    // 44,100 / 4 = 11,025 frames of 4 bytes, a quarter of a second. The block below ends the first
    // host before the second one starts.
    std::string data = Pattern(44100 / 4 * 4);
    WriteWav(InRoot("music.wav"), 44100, 16, 2, data);
    {
        Host host({"capture", InRoot("captured.raw")});
        RunResult play =
            External("/usr/bin/sox", {"-q", InRoot("music.wav"), "-t", "alsa", "virtual_playback"});
        ASSERT_EQ(play.exitCode, 0) << play.err;
        host.Finish();
        ExpectDataThenSilence(ReadFile(InRoot("captured.raw")), data, 16);
    }
    Host host({"inject", "--counter"});
    // The options before virtual_record describe the device to open. In trim, the s means samples
    // per channel: sox stops after 11,025 of them, which makes 44,100 bytes.
    RunResult record = External("/usr/bin/sox", {"-q", "-t", "alsa", "-r", "44100", "-c", "2", "-b",
                                                 "16", "-e", "signed", "virtual_record",
                                                 InRoot("rec.wav"), "trim", "0", "11025s"});
    ASSERT_EQ(record.exitCode, 0) << record.err;
    host.Finish();
    ExpectCounting(WavData(InRoot("rec.wav")), 11025 * 4);
}

// alsa_client's ways of ending or interrupting a stream of 0.3 s at 44.1 kHz
// stereo (13,230 frames).
struct ClientCase {
    const char* name;
    // Words appended to the client's command line after the frame count.
    std::vector<std::string> action;
    bool whole;   // every byte reaches the host, nothing after
    int minXruns; // underruns the client saw
    // Checked only for cases where the whole stream arrives.
    double minMs; // the stream took at least this long
};

void PrintTo(const ClientCase& c, std::ostream* out) {
    *out << c.name;
}

class PluginClient : public VirtualDevicePlugin, public testing::WithParamInterface<ClientCase> {};

TEST_P(PluginClient, EndsAndInterruptsStreamsWithoutLosingOrder) {
    const ClientCase& c = GetParam();
    const long frames = 13230;
    std::string data = Pattern(size_t(frames) * 4);
    std::string captured = InRoot("captured.raw");
    Host host({"capture", captured});
    std::vector<std::string> args = {"virtual_playback", "44100", "16", "2",
                                     std::to_string(frames)};
    args.insert(args.end(), c.action.begin(), c.action.end());
    // The time includes starting and ending the client, so it can only serve as a lower bound.
    Clock::time_point start = Clock::now();
    RunResult run = External(ALSA_CLIENT, args);
    double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    host.Finish();
    std::string got = ReadFile(captured);
    // Unlike aplay, this client adds no silence, so the captured bytes must equal the data
    // exactly.
    if (c.whole) {
        EXPECT_TRUE(got == data) << "got " << got.size() << " of " << data.size()
                                 << " bytes: drained exactly, the last piece included";
        EXPECT_GE(took, c.minMs);
        EXPECT_TRUE(CardPlayed() == got);
    } else {
        // The card took some periods ahead of playing them: it may hold more.
        std::string card = CardPlayed();
        EXPECT_LT(got.size(), data.size()) << "dropped mid-stream";
        EXPECT_TRUE(data.compare(0, got.size(), got) == 0) << "what got through is in order";
        EXPECT_TRUE(data.compare(0, card.size(), card) == 0) << "what the card took is in order";
    }
    // The client's count of underruns follows " frames, ", which is 9 characters long. If the text
    // is missing, the count becomes -1 and fails even the cases that allow 0 underruns.
    size_t counted = run.out.find(" frames, ");
    int xruns = counted == std::string::npos ? -1 : std::atoi(run.out.c_str() + counted + 9);
    EXPECT_GE(xruns, c.minXruns) << run.out;

    // The device is free for the next program.
    RunResult again = External(ALSA_CLIENT, {"virtual_playback", "44100", "16", "2", "2205"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
}

INSTANTIATE_TEST_SUITE_P(
    Actions, PluginClient,
    testing::Values(ClientCase{"Drain", {"drain"}, true, 0, 0.9 * 300},
                    ClientCase{"DropMidStream", {"drop", "4410"}, false, 0, 0},
                    ClientCase{"Pause", {"pause", "4410", "200"}, true, 0, 0.9 * 500},
                    ClientCase{"UnderrunRecovered", {"stall", "4410", "400"}, true, 1, 0.9 * 600},
                    // Before the stream starts: nothing has gone to the device.
                    ClientCase{"RewoundAndWrittenAgain", {"rewind", "1500", "200"}, true, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// aplay and arecord at their own periods (125 ms, in a buffer of 500 ms that
// is no whole number of them): the card behind the virtual devices is set up
// for periods like theirs, not for 10 ms ones, so it wakes as often as it
// would for them straight.
TEST_F(VirtualDevicePlugin, TheCardBehindTheDevicesMovesPeriodsAsLongAsTheProgramsOwn) {
    std::string data = Pattern(44100 / 2 * 4);
    WriteWav(InRoot("music.wav"), 44100, 16, 2, data);
    RunResult play =
        External("/usr/bin/aplay", {"-q", "-D", "virtual_playback", InRoot("music.wav")});
    ASSERT_EQ(play.exitCode, 0) << play.err;
    ExpectDataThenSilence(CardPlayed(), data, 16);
    RunResult record = External("/usr/bin/arecord",
                                {"-q", "-D", "virtual_record", "-t", "raw", "-f", "S16_LE", "-r",
                                 "44100", "-c", "2", "-s", "22050", InRoot("recorded.raw")});
    ASSERT_EQ(record.exitCode, 0) << record.err;
    EXPECT_EQ(ReadFile(InRoot("recorded.raw")).size(), data.size());
    for (bool playback : {true, false}) {
        SCOPED_TRACE(playback ? "aplay" : "arecord");
        unsigned long period = alsa_test::LastTestCardSetup(playback).period;
        EXPECT_GE(period, 4410u) << "about 125 ms";
        EXPECT_LE(period, 5513u) << "no longer than the program's";
    }
}

TEST_F(VirtualDevicePlugin, APartPeriodLeftIsPlayedAndTheUnderrunReportedAsACardWould) {
    // 1,500 frames in periods of 1,102: the program waits without draining.
    std::string data = Pattern(1500 * 4);
    std::string captured = InRoot("captured.raw");
    Host host({"capture", captured});
    RunResult run = External(ALSA_CLIENT, {"virtual_playback", "44100", "16", "2", "1500", "wait"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("underrun\n"));
    host.Finish();
    EXPECT_TRUE(ReadFile(captured) == data) << "got " << ReadFile(captured).size() << " bytes";
}

TEST_F(VirtualDevicePlugin, ARewindOverFramesTheDeviceHasIsAnUnderrun) {
    Host host({"capture", InRoot("captured.raw")});
    RunResult run = External(
        ALSA_CLIENT, {"virtual_playback", "44100", "16", "2", "13230", "rewind", "8000", "3000"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    host.Finish();
    EXPECT_THAT(run.out, HasSubstr("rewound 3000 frames"));
    EXPECT_THAT(run.out, testing::Not(HasSubstr(", 0 xruns"))) << "the program was told";
}

TEST_F(VirtualDevicePlugin, FramesSkippedForwardPlayAsSilence) {
    std::string data = Pattern(13230 * 4);
    std::string captured = InRoot("captured.raw");
    Host host({"capture", captured});
    RunResult run = External(
        ALSA_CLIENT, {"virtual_playback", "44100", "16", "2", "13230", "forward", "1500", "300"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    host.Finish();
    size_t at = run.out.find("forwarded ");
    ASSERT_NE(at, std::string::npos) << run.out;
    long skipped = std::atol(run.out.c_str() + at + 10);
    EXPECT_EQ(skipped, 300);
    // alsa_client acts once it has written 1,764 frames (ten-millisecond pieces).
    std::string expected =
        data.substr(0, 1764 * 4) + std::string(size_t(skipped) * 4, '\0') + data.substr(1764 * 4);
    EXPECT_TRUE(ReadFile(captured) == expected) << ReadFile(captured).size() << " bytes";
}

// The host's counting pattern, each byte one more than the last, with one
// seam where the program moved its pointer by `frames` (negative: back).
void ExpectCountingWithSeam(const std::string& recorded, size_t seamByte, long frames,
                            size_t frameBytes) {
    ASSERT_GT(recorded.size(), seamByte);
    for (size_t i = 1; i < recorded.size(); ++i) {
        uint8_t step = i == seamByte ? uint8_t(1 + frames * long(frameBytes)) : 1;
        ASSERT_EQ(uint8_t(recorded[i]), uint8_t(recorded[i - 1] + step)) << "byte " << i;
    }
}

// A recording client: what it printed, and the bytes it recorded.
struct Recorded {
    RunResult run;
    std::string data;
};

Recorded RecordWithClient(const Format& f, long frames, const std::vector<std::string>& how) {
    std::vector<std::string> args = {"--record",
                                     "virtual_record",
                                     std::to_string(f.rate),
                                     std::to_string(f.bits),
                                     std::to_string(f.channels),
                                     std::to_string(frames),
                                     InRoot("recorded.raw")};
    args.insert(args.end(), how.begin(), how.end());
    Recorded recorded{External(ALSA_CLIENT, args), ""};
    recorded.data = ReadFile(InRoot("recorded.raw"));
    return recorded;
}

TEST_F(VirtualDevicePlugin, ASoundServersWayOfReadingThroughMmapGetsEveryInjectedByteInOrder) {
    // Offered more than it takes each time, as PipeWire is.
    for (const Format& f : {Format{"Mono8At22050", 22050, 8, 1}, kFormats[2]}) {
        SCOPED_TRACE(f.name);
        Host host({"inject", "--counter"});
        Recorded recorded = RecordWithClient(f, long(f.rate) * 3 / 10, {"mmap"});
        ASSERT_EQ(recorded.run.exitCode, 0) << recorded.run.err;
        host.Finish();
        ExpectCounting(recorded.data, Bytes(f));
    }
}

TEST_F(VirtualDevicePlugin, RecordingRewindsAndForwardsAsACardDoes) {
    const Format& f = kFormats[2];
    for (const char* how : {"rewind", "forward"}) {
        SCOPED_TRACE(how);
        Host host({"inject", "--counter"});
        Recorded recorded = RecordWithClient(f, 13230, {how, "4000", "150"});
        ASSERT_EQ(recorded.run.exitCode, 0) << recorded.run.err;
        host.Finish();
        std::string said = std::string(how) == "rewind" ? "rewound " : "forwarded ";
        size_t at = recorded.run.out.find(said);
        ASSERT_NE(at, std::string::npos) << recorded.run.out;
        long moved = std::atol(recorded.run.out.c_str() + at + said.size());
        EXPECT_EQ(moved, 150);
        ExpectCountingWithSeam(recorded.data, 4000 * 4, said == "rewound " ? -moved : moved, 4);
    }
}

TEST_F(VirtualDevicePlugin, RatesAboveWhatTheHostCanBeToldAreLeftToPlug) {
    std::string data = Pattern(96000 * 2 / 5);
    WriteWav(InRoot("music.wav"), 96000, 16, 2, data);
    RunResult near = External("/usr/bin/aplay", {"-D", "virtual_playback", InRoot("music.wav")});
    EXPECT_THAT(near.err, HasSubstr("rate is not accurate")) << "the device does not take it";

    Host host({"capture", InRoot("captured.raw")});
    RunResult converted =
        External("/usr/bin/aplay", {"-q", "-D", "plug:virtual_playback", InRoot("music.wav")});
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    std::string opened = host.Finish().out;
    size_t at = opened.find("16 bits, ");
    ASSERT_NE(at, std::string::npos) << opened;
    long rate = std::atol(opened.c_str() + at + 9);
    EXPECT_GE(rate, 8000);
    EXPECT_LE(rate, 65535);
    // The host got the rate it was told: 0.1 s is that many frames.
    EXPECT_NEAR(double(ReadFile(InRoot("captured.raw")).size()), rate * 4 / 10.0, rate * 4 / 20.0);
}

TEST_F(VirtualDevicePlugin, AProgramWithoutARuntimeFolderMeetsTheHost) {
    // The host has a runtime folder, the player (as under sudo or cron) none.
    std::string runtime = InRoot("runtime");
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    std::string data = Pattern(44100 / 5 * 4);
    WriteWav(InRoot("music.wav"), 44100, 16, 2, data);
    Host host({"capture", InRoot("captured.raw")});
    RunResult play =
        External("/usr/bin/aplay", {"-q", "-D", "virtual_playback", InRoot("music.wav")},
                 {"-u", "XDG_RUNTIME_DIR"});
    unsetenv("XDG_RUNTIME_DIR");
    ASSERT_EQ(play.exitCode, 0) << play.err;
    host.Finish();
    ExpectDataThenSilence(ReadFile(InRoot("captured.raw")), data, 16);
}

TEST_F(VirtualDevicePlugin, AHostKilledMidStreamLeavesThePlayerAndTheRecorderGoing) {
    std::string data = Pattern(44100 * 4 * 6 / 10);
    WriteWav(InRoot("music.wav"), 44100, 16, 2, data);
    {
        // The host by its own process, to be killed mid-stream.
        test_support::HostProcess host(
            test_support::ProgramPath("channelhost"),
            {"capture", InRoot("captured.raw"), "--streams", "1", "--timeout-ms", "20000"});
        auto play = std::async(std::launch::async, [&] {
            return External("/usr/bin/aplay",
                            {"-q", "-D", "virtual_playback", InRoot("music.wav")});
        });
        // Killed while the bytes are flowing to it, not before the player came.
        ASSERT_TRUE(GrowsPast(InRoot("captured.raw"), 0)) << "the host never got the stream";
        ASSERT_EQ(play.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
            << "the player had ended";
        host.Kill();
        RunResult played = play.get();
        ASSERT_EQ(played.exitCode, 0) << played.err;
        ExpectDataThenSilence(CardPlayed(), data, 16);
    }
    test_support::HostProcess host(
        test_support::ProgramPath("channelhost"),
        {"inject", "--counter", "--streams", "1", "--timeout-ms", "20000"});
    auto record = std::async(std::launch::async, [&] {
        return External("/usr/bin/arecord",
                        {"-q", "-D", "virtual_record", "-t", "wav", "-f", "S16_LE", "-r", "44100",
                         "-c", "2", "-s", "26460", InRoot("rec.wav")});
    });
    // Past the 44-byte header: the host's samples are reaching the recorder.
    ASSERT_TRUE(GrowsPast(InRoot("rec.wav"), 44)) << "the recorder never got the stream";
    ASSERT_EQ(record.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the recorder had ended";
    host.Kill();
    RunResult recorded = record.get();
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
    EXPECT_EQ(WavData(InRoot("rec.wav")).size(), 26460u * 4) << "the whole length";
}

// The virtual devices take one stream per direction on the whole machine: a
// second ALSA client meets the busy device as ALSA reports one, EBUSY, and
// the first plays on.
TEST_F(VirtualDevicePlugin, ASecondClientFindsTheDeviceBusy) {
    auto first = std::async(std::launch::async, [] {
        return External(ALSA_CLIENT,
                        {"virtual_playback", "44100", "16", "2", "13230", "pause", "4410", "1500"});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    RunResult second = External(ALSA_CLIENT, {"virtual_playback", "44100", "16", "2", "2205"});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_THAT(second.err, HasSubstr("Device or resource busy"));
    RunResult played = first.get();
    EXPECT_EQ(played.exitCode, 0) << played.err;
}

} // namespace
