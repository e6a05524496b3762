// The virtual devices' ALSA plugin with the real aplay, arecord and sox, in a
// fresh platform root whose real card is the paced test card (an ALSA card
// too), installed with scripts/install-alsa-plugin for this test's "user",
// while channelhost captures or injects: formats, every byte in order to the
// host and the card, drain, drop, pause, underruns, a host killed mid-stream.
#include "alsa_test_config.h"
#include "machine.h"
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

constexpr int kTimeoutMs = 30000;

// An outside program (aplay, arecord, sox) by its path. In a sanitizer build
// the plugin it loads needs the sanitizer's runtime loaded first.
RunResult External(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> command;
#ifdef SANITIZER_PRELOAD
    command = {"LD_PRELOAD=" SANITIZER_PRELOAD, "ASAN_OPTIONS=detect_leaks=0"};
#endif
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    return test_support::Run("/usr/bin/env", command, "", kTimeoutMs);
}

void WriteWav(const std::string& path, uint32_t rate, uint16_t bits, uint16_t channels,
              const std::string& data) {
    using namespace wave_images;
    std::ofstream(path, std::ios::binary)
        << Riff(Fmt(Format(WAVE_FORMAT_PCM, channels, rate, bits)) + Chunk("data", data));
}

std::string WavData(const std::string& path) {
    std::string file = ReadFile(path);
    size_t at = file.find("data");
    return at == std::string::npos ? "" : file.substr(at + 8);
}

// channelhost with a stream to follow, connected before the constructor
// returns. Finish() waits for its end, a clean one; Kill() ends it at once.
class Host : public test_support::HostProcess {
public:
    explicit Host(std::vector<std::string> args)
        : HostProcess(test_support::ProgramPath("channelhost"), WithStream(std::move(args))) {}
    RunResult Finish() { return Ended(); }

private:
    static std::vector<std::string> WithStream(std::vector<std::string> args) {
        args.insert(args.end(), {"--streams", "1", "--timeout-ms", "20000"});
        return args;
    }
};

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
    void SetUp() override {
        driver_test::PoseAs(6, 1); // the scripted UI: a question to a person would show
        alsa_test::UseAlsaConfig("", true);
        setenv("XDG_CONFIG_HOME", InRoot("config").c_str(), 1);
        RunResult install =
            test_support::Run("/bin/bash", {INSTALL_SCRIPT, "--root", test_support::RootPath(),
                                            "--build", BUILD_DIR});
        ASSERT_EQ(install.exitCode, 0) << install.err;
        platform::cards::CardSettings settings{
            .friendlyName = "Test card", .play = true, .record = true};
        settings.device = "testcard";
        platform::cards::Card card;
        ASSERT_EQ(platform::cards::AddCard(settings, &card), ERROR_SUCCESS);
        driver_test::RegisterDriver();
        driver_test::StoreChoice(true, card.renderEndpoint, "Test card");
        driver_test::StoreChoice(false, card.captureEndpoint, "Test card");
    }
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
    ASSERT_GE(got.size(), data.size());
    EXPECT_TRUE(got.compare(0, data.size(), data) == 0) << "the data, in order";
    char silence = bits == 8 ? char(0x80) : '\0';
    EXPECT_EQ(got.find_first_not_of(silence, data.size()), std::string::npos)
        << "only silence after the data";
}

// A recording of the host's counting pattern: each byte one more than the last.
void ExpectCounting(const std::string& recorded, size_t bytes) {
    ASSERT_EQ(recorded.size(), bytes);
    for (size_t i = 1; i < recorded.size(); ++i)
        ASSERT_EQ(uint8_t(recorded[i]), uint8_t(recorded[i - 1] + 1)) << "byte " << i;
}

TEST_F(VirtualDevicePlugin, AplayAndArecordListTheDevices) {
    RunResult playback = External("/usr/bin/aplay", {"-L"});
    ASSERT_EQ(playback.exitCode, 0) << playback.err;
    EXPECT_THAT(playback.out, HasSubstr("virtual_playback\n    Virtual Device Playback\n"));
    EXPECT_THAT(playback.out, HasSubstr("virtual_record\n    Virtual Device Record\n"));
    RunResult capture = External("/usr/bin/arecord", {"-L"});
    EXPECT_THAT(capture.out, HasSubstr("virtual_record\n    Virtual Device Record\n"));

    RunResult removed = test_support::Run("/bin/bash", {INSTALL_SCRIPT, "--uninstall"});
    ASSERT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_THAT(External("/usr/bin/aplay", {"-L"}).out, testing::Not(HasSubstr("virtual_")));
}

TEST_F(VirtualDevicePlugin, TakesOnlyWhatTheVirtualDevicesTakeAndPlugConvertsTheRest) {
    // 32-bit float samples: not a format of the virtual devices.
    using namespace wave_images;
    std::string samples(4410 * 2 * 4, '\0');
    std::ofstream(InRoot("float.wav"), std::ios::binary)
        << Riff(Fmt(Format(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32)) + Chunk("data", samples));
    RunResult refused =
        External("/usr/bin/aplay", {"-q", "-D", "virtual_playback", InRoot("float.wav")});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_THAT(refused.err, HasSubstr("U8"));
    EXPECT_THAT(refused.err, HasSubstr("S16_LE"));

    Host host({"capture", InRoot("captured.raw")});
    RunResult converted =
        External("/usr/bin/aplay", {"-q", "-D", "plug:virtual_playback", InRoot("float.wav")});
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    EXPECT_THAT(host.Finish().out, HasSubstr("stream opened: 2 channels, 16 bits, 44100 Hz\n"));
}

struct Format {
    const char* name;
    uint32_t rate;
    uint16_t bits;
    uint16_t channels;
};

void PrintTo(const Format& format, std::ostream* out) {
    *out << format.name;
}

// About 0.3 s of each.
const Format kFormats[] = {
    {"Mono8At8000", 8000, 8, 1},       {"Mono16At22050", 22050, 16, 1},
    {"Stereo16At44100", 44100, 16, 2}, {"Stereo16At48000", 48000, 16, 2},
    {"Stereo8At96000", 96000, 8, 2},
};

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
    // The channel's format keeps the rate's low 16 bits only.
    EXPECT_THAT(hosted.out, HasSubstr("stream opened: " + std::to_string(f.channels) +
                                      " channels, " + std::to_string(f.bits) + " bits, " +
                                      std::to_string(f.rate & 0xFFFF) + " Hz\n"));
    std::string got = ReadFile(captured);
    ExpectDataThenSilence(got, data, f.bits);
    EXPECT_TRUE(CardPlayed() == got) << "the card played what the host got";
}

TEST_P(PluginFormats, ArecordRecordsWhatTheHostInjects) {
    const Format& f = GetParam();
    Host host({"inject", "--counter"});
    std::string wav = InRoot("rec.wav");
    RunResult record =
        External("/usr/bin/arecord",
                 {"-q", "-D", "virtual_record", "-t", "wav", "-f", f.bits == 8 ? "U8" : "S16_LE",
                  "-r", std::to_string(f.rate), "-c", std::to_string(f.channels), "-s",
                  std::to_string(f.rate * 3 / 10), wav});
    ASSERT_EQ(record.exitCode, 0) << record.err;
    host.Finish();
    ExpectCounting(WavData(wav), Bytes(f));
}

INSTANTIATE_TEST_SUITE_P(Table, PluginFormats, testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VirtualDevicePlugin, SoxPlaysIntoAndRecordsFromTheDevices) {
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
    std::vector<std::string> action;
    bool whole;   // every byte reaches the host, nothing after
    int minXruns; // underruns the client saw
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
    Clock::time_point start = Clock::now();
    RunResult run = External(ALSA_CLIENT, args);
    double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    host.Finish();
    std::string got = ReadFile(captured);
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
                    ClientCase{"UnderrunRecovered", {"stall", "4410", "400"}, true, 1, 0.9 * 600}),
    [](const auto& info) { return std::string(info.param.name); });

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

} // namespace
