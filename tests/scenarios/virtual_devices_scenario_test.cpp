// The virtual devices between real processes: waveplay and waverec use them
// while channelhost, a process of its own, hosts the channels. Each machine is
// set up as a person would set it up, with cardtool and regtool.
#include "scenario_machine.h"
#include "support/host_process.h"
#include "support/pattern.h"
#include "support/process.h"
#include "support/test_root.h"
#include "support/ui_log.h"
#include "support/wave_images.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <platform/root.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using testing::HasSubstr;
namespace ui = test_support::ui;

namespace {

using test_support::InRoot;
using test_support::ProgramPath;
using test_support::ReadFile;

using scenario::kRunTimeoutMs;
using scenario::Tool;
using test_support::Pattern;

constexpr const char* kHostTimeoutMs = "30000"; // without a wake-up

// A PCM WAV file of one format chunk and one data chunk.
void WriteWav(const std::string& path, uint32_t rate, uint16_t bits, uint16_t channels,
              const std::string& data) {
    using namespace wave_images;
    std::ofstream(path, std::ios::binary)
        << Riff(Fmt(Format(WAVE_FORMAT_PCM, channels, rate, bits)) + Chunk("data", data));
}

// The samples of a WAV file that waverec wrote (a 44-byte header, then data).
std::string RecordedData(const std::string& path, size_t bytes) {
    std::string file = ReadFile(path);
    EXPECT_EQ(file.size(), 44 + bytes) << "exactly the frames asked for";
    if (file.size() < 44)
        return "";
    EXPECT_EQ(file.substr(36, 4), "data");
    return file.substr(44);
}

// channelhost as a process of its own, connected before the constructor
// returns; Finish() waits for it to end after its streams closed.
class HostProcess : public test_support::HostProcess {
public:
    explicit HostProcess(std::vector<std::string> args, const char* streams = "1")
        : test_support::HostProcess(ProgramPath("channelhost"),
                                    WithStreams(std::move(args), streams)) {}
    test_support::RunResult Finish(int exitCode = 0) { return Ended(exitCode); }

private:
    static std::vector<std::string> WithStreams(std::vector<std::string> args,
                                                const char* streams) {
        args.insert(args.end(), {"--streams", streams, "--timeout-ms", kHostTimeoutMs});
        return args;
    }
};

class VirtualDevicesScenario : public testing::Test {
protected:
    void SetUp() override {
        ui::UseBackend("scripted"); // no script: a dialog would be closed, and logged
        sink_ = InRoot("played.raw");
        std::string card =
            Tool("cardtool", {"add", "--name", "Speakers", "--play", "--record", "--speed", "0",
                              "--source", "counter", "--sink", "file:" + sink_});
        card_ = card.substr(0, card.find(' '));
        Tool("regtool", {"set", "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32",
                         "wave2", "sz", "Morlenk.DLL"});
        scenario::ChooseCardForBothDevices("Speakers");
    }

    void TearDown() override {
        ui::Log log = ui::ReadLog();
        EXPECT_TRUE(log.order.empty())
            << "a program asked a person, so it missed the stored choice: "
            << ReadFile(InRoot("ui.log"));
    }

    void SetCard(const std::vector<std::string>& changes) {
        std::vector<std::string> args = {"set", card_};
        args.insert(args.end(), changes.begin(), changes.end());
        Tool("cardtool", args);
    }

    // Plays a WAV file into "Virtual Device Playback".
    void Play(const std::string& wav, const std::vector<std::string>& options, size_t bytes) {
        std::vector<std::string> args = {"--device", "Virtual Device Playback"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(wav);
        test_support::RunResult run =
            test_support::Run(ProgramPath("waveplay"), args, "", kRunTimeoutMs);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_THAT(run.err, HasSubstr("on \"Virtual Device Playback\""));
        EXPECT_THAT(run.err, HasSubstr("done, " + std::to_string(bytes) + " bytes played"));
    }

    // Records from "Virtual Device Record" into rec.wav; the samples.
    std::string Record(const std::string& seconds, const std::vector<std::string>& format,
                       size_t bytes) {
        std::vector<std::string> args = {"--device", "Virtual Device Record", "--seconds", seconds};
        args.insert(args.end(), format.begin(), format.end());
        args.push_back(InRoot("rec.wav"));
        test_support::RunResult run =
            test_support::Run(ProgramPath("waverec"), args, "", kRunTimeoutMs);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_THAT(run.err, HasSubstr("from \"Virtual Device Record\""));
        return RecordedData(InRoot("rec.wav"), bytes);
    }

    std::string sink_;
    std::string card_;
};

struct PlayCase {
    const char* name;
    uint32_t rate;
    uint16_t bits;
    uint16_t channels;
    size_t bytes;
    const char* speed;
    std::vector<std::string> options; // the player's
};

void PrintTo(const PlayCase& c, std::ostream* out) {
    *out << c.name;
}

class PlaybackWithHost : public VirtualDevicesScenario,
                         public testing::WithParamInterface<PlayCase> {};

TEST_P(PlaybackWithHost, TheCardAndTheHostEachGetEveryBytePlayedInOrder) {
    const PlayCase& c = GetParam();
    SetCard({"--speed", c.speed});
    std::string data = Pattern(c.bytes);
    WriteWav(InRoot("music.wav"), c.rate, c.bits, c.channels, data);
    std::string captured = InRoot("captured.raw");
    HostProcess host({"capture", captured});
    Play(InRoot("music.wav"), c.options, data.size());
    test_support::RunResult hostRun = host.Finish();
    EXPECT_EQ(hostRun.out, "stream opened: " + std::to_string(c.channels) + " channels, " +
                               std::to_string(c.bits) + " bits, " + std::to_string(c.rate) +
                               " Hz\nstream closed: " + std::to_string(data.size()) +
                               " bytes captured\n");
    std::string played = ReadFile(sink_);
    EXPECT_TRUE(played == data) << "the card played " << played.size() << " of " << data.size();
    std::string got = ReadFile(captured);
    EXPECT_TRUE(got == data) << "the host got " << got.size() << " of " << data.size();
    EXPECT_TRUE(got == played);
}

// At speed 0 the whole stream must fit the ring: the driver never waits for
// the host. A stream longer than the ring needs a card at real time.
INSTANTIATE_TEST_SUITE_P(
    Streams, PlaybackWithHost,
    testing::Values(
        PlayCase{"Stereo16", 44100, 16, 2, 44100 + 3 * 4, "0", {}},
        PlayCase{"Mono8OddBuffers", 11025, 8, 1, 30001, "0", {"--buffer-size", "777"}},
        PlayCase{"LongerThanTheRingInRealTime", 44100, 16, 2, 176400, "1", {}},
        // Each second buffer ends where the host stands: equal
        // positions with a whole ring unread.
        PlayCase{"RingSizedBuffers", 44100, 16, 2, 6 * 131072, "10", {"--buffer-size", "131072"}}),
    [](const testing::TestParamInfo<PlayCase>& info) { return std::string(info.param.name); });

TEST_F(VirtualDevicesScenario, WithoutAHostTheCardStillPlaysEveryByte) {
    std::string data = Pattern(22050 * 4 + 8);
    WriteWav(InRoot("music.wav"), 22050, 16, 2, data);
    Play(InRoot("music.wav"), {"--buffer-size", "4000"}, data.size());
    std::string played = ReadFile(sink_);
    EXPECT_TRUE(played == data) << "the card played " << played.size() << " of " << data.size();
    EXPECT_NE(access((platform::TheRoot().objects + "/o.Morlenk%2EExchangeArea").c_str(), F_OK), 0)
        << "the player's exit let go of the exchange area, and its file went with it";
}

struct RecordCase {
    const char* name;
    std::vector<std::string> format; // the recorder's
    size_t bytes;                    // in the recording's time
    char silence;                    // of the format's samples
};

void PrintTo(const RecordCase& c, std::ostream* out) {
    *out << c.name;
}

class RecordingWithHost : public VirtualDevicesScenario,
                          public testing::WithParamInterface<RecordCase> {};

// The host refills the ring after each buffer; a card faster than real time
// would outrun it and read the ring's old bytes again.
TEST_P(RecordingWithHost, TheHostsCountingBytesReplaceTheCardsInput) {
    SetCard({"--speed", "1"});
    HostProcess host({"inject", "--counter"});
    std::string recorded = Record("1", GetParam().format, GetParam().bytes);
    host.Finish();
    // Buffers recorded before the host's bytes reached the ring hold its
    // silence; the counter's first byte, 0, may be silence too.
    size_t first = recorded.find_first_not_of(GetParam().silence);
    ASSERT_NE(first, std::string::npos) << "nothing of the host's reached the program";
    ASSERT_LE(uint8_t(recorded[first]), first);
    size_t start = first - uint8_t(recorded[first]);
    for (size_t i = start; i < recorded.size(); ++i)
        ASSERT_EQ(uint8_t(recorded[i]), uint8_t(i - start)) << "byte " << i << " of the stream";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RecordingWithHost,
    testing::Values(
        RecordCase{"Stereo16", {}, 176400, '\0'},
        RecordCase{"Mono8", {"--rate", "8000", "--bits", "8", "--channels", "1"}, 8000, '\x80'}),
    [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

// A host that is late for the stream's open misses priming the ring: the
// card then takes the ring's silence until it wraps to the host's first
// bytes. A second of recording (two rings) holds the host's samples however
// late it came, and its first sample says where its counting stands.
TEST_F(VirtualDevicesScenario, AMixingHostHalvesEachSampleWithTheCardsSilence) {
    SetCard({"--speed", "1", "--source", "silence"});
    HostProcess host({"inject", "--counter", "--mix"});
    std::string recorded = Record("1", {}, 176400);
    host.Finish();
    auto sample = [](const std::string& bytes, size_t at) {
        return int16_t(uint8_t(bytes[at]) | (uint8_t(bytes[at + 1]) << 8));
    };
    // Every sample of the counting bytes is non-zero, and so is its half.
    size_t start = 0;
    while (start + 1 < recorded.size() && sample(recorded, start) == 0)
        start += 2;
    ASSERT_LT(start + 1, recorded.size()) << "nothing of the host's reached the program";
    // Halving keeps the low byte of an even sample: the counter's byte there.
    auto counted = uint8_t(sample(recorded, start) * 2);
    for (size_t i = start; i + 1 < recorded.size(); i += 2) {
        auto k = uint8_t(counted + (i - start));
        int16_t injected = int16_t(k | (uint8_t(k + 1) << 8));
        ASSERT_EQ(sample(recorded, i), injected / 2) << "byte " << i;
    }
}

TEST_F(VirtualDevicesScenario, WithoutAHostTheRecordingIsTheCardsOwnInput) {
    std::string recorded = Record("0.5", {}, 88200);
    for (size_t i = 0; i < recorded.size(); ++i)
        ASSERT_EQ(uint8_t(recorded[i]), uint8_t(i)) << "byte " << i;
}

// What channelhost does when its output, its options or the other processes
// let it down.
TEST_F(VirtualDevicesScenario, TheHostRefusesBadOptionsAndAFullDiskLoudly) {
    const std::string out = InRoot("out.raw");
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    } cases[] = {
        {{"capture", out, "--streams", "4294967296"}, 2, "--streams takes"},
        {{"capture", out, "--streams", "2147483648"}, 2, "--streams takes"},
        {{"capture", out, "--streams", "0"}, 2, "--streams takes"},
        {{"capture", out, "--timeout-ms", "4294967296"}, 2, "--timeout-ms takes"},
        {{"capture", out, "--timeout-ms", "-1"}, 2, "--timeout-ms takes"},
        {{"inject", "--tone", "1e999"}, 2, "--tone takes"},
        {{"capture", ""}, 2, "needs an OUTPUT"},
        {{"capture", "/"}, 1, "cannot create \"/\""},
        {{"capture", out, "--ready", InRoot("no/such/folder")}, 1, "--ready: cannot create"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        test_support::RunResult run =
            test_support::Run(ProgramPath("channelhost"), c.args, "", kRunTimeoutMs);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_THAT(run.err, HasSubstr(c.says));
    }

    std::string data = Pattern(8000);
    WriteWav(InRoot("music.wav"), 8000, 8, 1, data);
    HostProcess host({"capture", "/dev/full"});
    Play(InRoot("music.wav"), {}, data.size());
    test_support::RunResult hostRun = host.Finish(1);
    EXPECT_THAT(hostRun.err, HasSubstr("cannot write \"/dev/full\": No space left on device"));
    EXPECT_THAT(hostRun.out, testing::Not(HasSubstr("bytes captured")));
}

TEST_F(VirtualDevicesScenario, ASecondHostIsRefusedAndTheFirstKeepsEveryByte) {
    std::string data = Pattern(30000);
    WriteWav(InRoot("music.wav"), 22050, 16, 2, data);
    HostProcess host({"capture", InRoot("first.raw")});
    // Even one given the first host's file: it is refused before it opens it.
    test_support::RunResult second = test_support::Run(
        ProgramPath("channelhost"), {"capture", InRoot("first.raw")}, "", kRunTimeoutMs);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_THAT(second.err, HasSubstr("the channel has a host already (process "));
    Play(InRoot("music.wav"), {}, data.size());
    host.Finish();
    EXPECT_TRUE(ReadFile(InRoot("first.raw")) == data);
}

TEST_F(VirtualDevicesScenario, AKilledPlayerEndsItsStreamForTheHost) {
    SetCard({"--speed", "1"});
    HostProcess host({"capture", InRoot("captured.raw")});
    pid_t player =
        test_support::Spawn(ProgramPath("waveplay"), {"--device", "Virtual Device Playback",
                                                      "--tone", "440", "--seconds", "30"});
    // Until the card has played some of it.
    for (int i = 0; i < 2000 && ReadFile(sink_).size() < 20000; ++i)
        usleep(5000);
    ASSERT_GE(ReadFile(sink_).size(), 20000u) << "the player never started";
    auto killed = std::chrono::steady_clock::now();
    kill(player, SIGKILL);
    test_support::WaitExit(player);
    test_support::RunResult hostRun = host.Finish();
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(10))
        << "about a second, not the host's time-out";
    EXPECT_THAT(hostRun.out, HasSubstr("stream ended without its close: its playing process is "
                                       "gone\nstream closed: "));
}

TEST_F(VirtualDevicesScenario, AKilledRecorderEndsItsStreamForTheInjectingHost) {
    SetCard({"--speed", "1"});
    HostProcess host({"inject", "--counter"});
    pid_t recorder =
        test_support::Spawn(ProgramPath("waverec"), {"--device", "Virtual Device Record",
                                                     "--seconds", "30", InRoot("rec.wav")});
    for (int i = 0; i < 2000 && ReadFile(InRoot("rec.wav")).size() < 20000; ++i)
        usleep(5000);
    ASSERT_GE(ReadFile(InRoot("rec.wav")).size(), 20000u) << "the recorder never started";
    auto killed = std::chrono::steady_clock::now();
    kill(recorder, SIGKILL);
    test_support::WaitExit(recorder);
    host.Finish();
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(10))
        << "about a second, not the host's time-out";
}

// The channel has one set of positions for the whole machine: while one
// process has a stream open, another's open is refused (and logged), so no
// two streams ever interleave; once that process is gone the next stream gets
// the device, whole.
TEST_F(VirtualDevicesScenario, ASecondStreamIsRefusedWhileTheFirstsProcessLives) {
    SetCard({"--speed", "1"});
    std::string data = Pattern(44100);
    WriteWav(InRoot("music.wav"), 44100, 16, 2, data);
    HostProcess host({"capture", InRoot("captured.raw")}, "2");
    pid_t stalled =
        test_support::Spawn(ProgramPath("waveplay"), {"--device", "Virtual Device Playback",
                                                      "--tone", "440", "--seconds", "30"});
    for (int i = 0; i < 2000 && ReadFile(sink_).size() < 20000; ++i)
        usleep(5000);
    kill(stalled, SIGSTOP); // alive, holding its stream open
    test_support::RunResult refused =
        scenario::Attempt("waveplay", {"--device", "Virtual Device Playback", InRoot("music.wav")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.err, HasSubstr("cannot open \"Virtual Device Playback\""));
    EXPECT_THAT(refused.err, HasSubstr("(4)")) << "MMSYSERR_ALLOCATED";
    EXPECT_THAT(ReadFile(InRoot("debug.log")),
                HasSubstr("Virtual Device Playback is in use by process " +
                          std::to_string(stalled) + ": one stream at a time"));
    kill(stalled, SIGKILL);
    test_support::WaitExit(stalled);
    Play(InRoot("music.wav"), {}, data.size());
    test_support::RunResult hostRun = host.Finish();
    EXPECT_THAT(hostRun.out, HasSubstr("stream ended without its close: "));
    EXPECT_THAT(hostRun.out, testing::EndsWith("stream closed: " + std::to_string(data.size()) +
                                               " bytes captured\n"));
    std::string captured = ReadFile(InRoot("captured.raw"));
    ASSERT_GE(captured.size(), data.size());
    EXPECT_TRUE(captured.substr(captured.size() - data.size()) == data);
}

TEST_F(VirtualDevicesScenario, ASecondRecorderIsRefusedWhileTheFirstRecords) {
    SetCard({"--speed", "1"});
    pid_t first =
        test_support::Spawn(ProgramPath("waverec"), {"--device", "Virtual Device Record",
                                                     "--seconds", "30", InRoot("first.wav")});
    for (int i = 0; i < 2000 && ReadFile(InRoot("first.wav")).size() < 20000; ++i)
        usleep(5000);
    ASSERT_GE(ReadFile(InRoot("first.wav")).size(), 20000u) << "the recorder never started";
    test_support::RunResult refused = scenario::Attempt(
        "waverec", {"--device", "Virtual Device Record", "--seconds", "1", InRoot("rec.wav")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.err, HasSubstr("(4)")) << "MMSYSERR_ALLOCATED";
    EXPECT_THAT(ReadFile(InRoot("debug.log")),
                HasSubstr("Virtual Device Record is in use by process " + std::to_string(first)));
    kill(first, SIGKILL);
    test_support::WaitExit(first);
    std::string recorded = Record("0.5", {}, 88200);
    for (size_t i = 0; i < recorded.size(); ++i)
        ASSERT_EQ(uint8_t(recorded[i]), uint8_t(i)) << "the card's own, from its first byte";
}

// The driver cannot wait for the host, so a buffer larger than the ring goes
// in as a lap: its last ring's worth is kept and the rest reported lost.
TEST_F(VirtualDevicesScenario, BuffersLargerThanTheRingLoseNoByteWithoutAReport) {
    SetCard({"--speed", "10"});
    const size_t total = 1764000; // ten seconds
    std::string data = Pattern(total);
    WriteWav(InRoot("music.wav"), 44100, 16, 2, data);
    for (const char* size : {"176400", "262144", "1048576"}) {
        SCOPED_TRACE(size);
        HostProcess host({"capture", InRoot("captured.raw")});
        Play(InRoot("music.wav"), {"--buffer-size", size}, total);
        test_support::RunResult hostRun = host.Finish();
        std::string captured = ReadFile(InRoot("captured.raw"));
        size_t lost = total - captured.size();
        EXPECT_GT(lost, 0u);
        EXPECT_THAT(hostRun.out,
                    HasSubstr("stream closed: " + std::to_string(captured.size()) +
                              " bytes captured, " + std::to_string(lost) + " bytes lost in "));
        EXPECT_TRUE(captured.substr(captured.size() - 131072) == data.substr(total - 131072))
            << "each buffer's last ring is kept";
    }
}

TEST_F(VirtualDevicesScenario, AStoppedHostReportsTheOverrunAndKeepsTheLastRing) {
    constexpr size_t kRing = 131072;
    std::string data = Pattern(5 * kRing);
    WriteWav(InRoot("music.wav"), 44100, 16, 2, data);
    HostProcess host({"capture", InRoot("captured.raw")});
    // One process; the kernel's table may list a busy machine's line twice.
    std::vector<int> hosts = platform::NamedObjectHolders("MorlenkHostOut");
    hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
    ASSERT_EQ(hosts.size(), 1u) << testing::PrintToString(hosts);
    kill(hosts[0], SIGSTOP);
    Play(InRoot("music.wav"), {}, data.size());
    kill(hosts[0], SIGCONT);
    test_support::RunResult hostRun = host.Finish();
    EXPECT_THAT(hostRun.out, HasSubstr("overrun: " + std::to_string(4 * kRing) + " bytes lost"));
    EXPECT_THAT(hostRun.out,
                HasSubstr("stream closed: " + std::to_string(kRing) + " bytes captured, " +
                          std::to_string(4 * kRing) + " bytes lost in 1 overruns\n"));
    EXPECT_TRUE(ReadFile(InRoot("captured.raw")) == data.substr(4 * kRing))
        << "the ring's bytes, oldest first";
}

// A host killed mid-stream leaves its generation behind and cannot refill
// the ring; the recorder's driver learns it on a thread of its own and the
// recording goes on with the card's own input, never the ring's last half
// second over and over. A host that is only slow (stopped) is still the
// channel's: the recorder hears the ring again, as it always has.
TEST_F(VirtualDevicesScenario, AKilledHostIsHeardNoMoreAndAStoppedOneIsWaitedFor) {
    SetCard({"--speed", "1", "--source", "silence"});
    constexpr size_t kRing = 88200; // half a second
    for (int signal : {SIGKILL, SIGSTOP}) {
        SCOPED_TRACE(strsignal(signal));
        HostProcess host({"inject", "--counter"});
        std::vector<int> hosts = platform::NamedObjectHolders("MorlenkHostIn");
        ASSERT_FALSE(hosts.empty());
        unlink(InRoot("rec.wav").c_str()); // the last round's
        pid_t recorder =
            test_support::Spawn(ProgramPath("waverec"), {"--device", "Virtual Device Record",
                                                         "--seconds", "3", InRoot("rec.wav")});
        for (int i = 0; i < 2000 && ReadFile(InRoot("rec.wav")).size() < 2 * kRing; ++i)
            usleep(5000);
        kill(hosts[0], signal);
        EXPECT_EQ(test_support::WaitExit(recorder, scenario::kRunTimeoutMs), 0);
        if (signal == SIGSTOP)
            kill(hosts[0], SIGCONT); // its stream closed meanwhile, so it ends
        host.Finish(signal == SIGKILL ? 128 + SIGKILL : 0);
        // Three seconds, or less: a take that finds the ring short shortens
        // the buffer.
        std::string recorded = ReadFile(InRoot("rec.wav")).substr(44);
        // The host's counting bytes from where they start, up to where its
        // ring ran out.
        size_t first = recorded.find_first_not_of('\0');
        ASSERT_NE(first, std::string::npos);
        ASSERT_LE(uint8_t(recorded[first]), first);
        size_t start = first - uint8_t(recorded[first]);
        size_t counted = 0;
        while (start + counted < recorded.size() &&
               uint8_t(recorded[start + counted]) == uint8_t(counted))
            ++counted;
        ASSERT_GE(counted, kRing) << "the host was heard before the signal";
        ASSERT_LT(start + counted, recorded.size()) << "the host was heard to the end";
        std::string after = recorded.substr(start + counted);
        if (signal == SIGKILL) {
            EXPECT_EQ(after.find_first_not_of('\0'), std::string::npos)
                << "the card's silence, not the dead host's ring again";
        } else {
            for (size_t i = start + counted; i < recorded.size(); ++i)
                ASSERT_EQ(recorded[i], recorded[i - kRing]) << "the ring heard again, byte " << i;
        }
    }
}

} // namespace
