// The capture object between real processes: waveplay plays into "Virtual
// Device Playback" while vcapture, a host built on VirtualDevSource through
// COM, records it. The machine is set up as a person sets it up: regserver,
// cardtool, and vcapture's own choice of card.
#include "scenario_machine.h"
#include "support/host_process.h"
#include "support/pattern.h"
#include "support/process.h"
#include "support/test_root.h"
#include "support/wave_images.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

using testing::HasSubstr;

namespace {

using test_support::InRoot;
using test_support::ProgramPath;
using test_support::ReadFile;

using scenario::Attempt;
using scenario::kRunTimeoutMs;
using test_support::Pattern;

// The samples of a RIFF WAVE file: whatever follows its "data" chunk header.
std::string WaveData(const std::string& file) {
    // The search starts after the 12 bytes of "RIFF", size and "WAVE"; the 8 skipped later are the
    // chunk's name and size. A file without the chunk yields a text that cannot pass for samples,
    // where an empty string might look like a silent success.
    size_t at = file.find("data", 12);
    return at == std::string::npos ? "<no data chunk>" : file.substr(at + 8);
}

// A host program run until it ends, connected before the constructor returns.
// The command is run by /bin/sh, so a host may be piped into another program.
class Host : public test_support::HostProcess {
public:
    explicit Host(const std::string& command) : HostProcess(Shell{command}) {}
};

class CaptureScenario : public testing::Test {
protected:
    void SetUp() override {
        sink_ = InRoot("played.raw");
        ASSERT_EQ(Attempt("regserver", {"Tolvane.dll"}).exitCode, 0);
        ASSERT_EQ(Attempt("cardtool", {"add", "--name", "Speakers", "--play", "--record", "--speed",
                                       "1", "--sink", "file:" + sink_})
                      .exitCode,
                  0);
        // Checks that the new card has index 0, the number HostCommand passes to --card. A fatal
        // failure here keeps the test body from running.
        test_support::RunResult cards = Attempt("vcapture", {"--list-cards"});
        ASSERT_EQ(cards.exitCode, 0) << cards.err;
        EXPECT_EQ(cards.out, "0 Speakers\n");
    }

    // The arguments come last so that they may end in a pipe. The tests count on --streams 1 to
    // make the host end by itself after a single Play; otherwise Finish would sit until the run's
    // time-out.
    std::string HostCommand(const std::string& arguments) {
        return ProgramPath("vcapture") + " --card 0 --streams 1 --quiet --ready READY " + arguments;
    }

    // vcapture with the card chosen and a ready file, but no stream count.
    std::string Vcapture(const std::string& arguments) {
        return ProgramPath("vcapture") + " --card 0 --ready READY " + arguments;
    }

    void Play(const std::string& data) {
        test_support::RunResult run = TryToPlay(data, "music.wav");
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }

    // Plays data (44.1 kHz, 16 bits, stereo) from a WAV file of this name.
    test_support::RunResult TryToPlay(const std::string& data, const std::string& name) {
        using namespace wave_images;
        std::string wav = InRoot(name);
        std::ofstream(wav, std::ios::binary)
            << Riff(Fmt(Format(WAVE_FORMAT_PCM, 2, 44100, 16)) + Chunk("data", data));
        return Attempt("waveplay", {"--device", "Virtual Device Playback", wav});
    }

    std::string sink_;
};

// The parameter is the word that follows --mode.
class CaptureModes : public CaptureScenario, public testing::WithParamInterface<const char*> {};

TEST_P(CaptureModes, TheRecordedFileHoldsEveryBytePlayedInOrder) {
    // 177732 bytes, or 44433 whole frames of 4 bytes: a little over one second.
    std::string data = Pattern(176400 + 4 * 333); // longer than the ring
    Host host(HostCommand(std::string("--mode ") + GetParam() + " " + InRoot("captured.wav")));
    ASSERT_TRUE(host.ready());
    Play(data);
    test_support::RunResult run = host.Finish();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Compared as a plain truth value, so a mismatch does not print both strings of some 177,000
    // bytes.
    EXPECT_TRUE(ReadFile(sink_) == data) << "the card played it all";
    std::string recorded = WaveData(ReadFile(InRoot("captured.wav")));
    EXPECT_EQ(recorded.size(), data.size());
    EXPECT_TRUE(recorded == data) << "the recording is what was played";
}

INSTANTIATE_TEST_SUITE_P(Modes, CaptureModes, testing::Values("single", "multi"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(CaptureScenario, ARawCaptureOnStandardOutputPipedIntoSoxGivesThePlayedSamples) {
    std::string data = Pattern(88200);
    std::string wav = InRoot("piped.wav");
    // Raw samples carry no header, so sox is told the format, and it has to match the one Play
    // writes.
    Host host(HostCommand("- | sox -t raw -r 44100 -e signed -b 16 -c 2 - " + wav));
    ASSERT_TRUE(host.ready());
    Play(data);
    test_support::RunResult run = host.Finish();
    // The shell returns the status of the last command in a pipe, so this is sox's exit code.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(WaveData(ReadFile(wav)) == data) << "sox wrote what was played";
}

TEST_F(CaptureScenario, ErrorsSayWhatIsWrong) {
    test_support::RunResult run = Attempt("vcapture", {InRoot("no/such/folder/x.wav")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("cannot write " + InRoot("no/such/folder/x.wav")));

    Host first(HostCommand("--monitor"));
    ASSERT_TRUE(first.ready());
    run = Attempt("vcapture", {"--monitor"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("has a host already"));
    Play(Pattern(4000));
    EXPECT_EQ(first.Finish().exitCode, 0);

    ASSERT_EQ(Attempt("regserver", {"--unregister", "Tolvane.dll"}).exitCode, 0);
    run = Attempt("vcapture", {"--monitor"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("the automation server is not registered"));
    run = Attempt("vcapture", {"--mode", "both", "--monitor"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_THAT(run.err, HasSubstr("Try 'vcapture --help' for the usage."));
}

// The sizes a WAV file's header gives: RIFF and data.
std::pair<uint32_t, uint32_t> HeaderSizes(const std::string& file) {
    uint32_t riff = 0, data = 0;
    if (file.size() >= 44) {
        memcpy(&riff, file.data() + 4, 4);
        memcpy(&data, file.data() + 40, 4);
    }
    return {riff, data};
}

// A WAV file that vcapture finished: its header's sizes are its own.
void ExpectFinished(const std::string& file, const std::string& name) {
    SCOPED_TRACE(name);
    ASSERT_GE(file.size(), 44u);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    auto [riff, data] = HeaderSizes(file);
    EXPECT_EQ(data, file.size() - 44);
    EXPECT_EQ(riff, file.size() - 8);
}

// Streams one after another go to OUTPUT, OUTPUT-2, each whole; a stream that
// opens while another plays ends that file and starts the next, and vcapture
// goes on to the end (a driver that refuses the second player instead leaves
// one whole file).
TEST_F(CaptureScenario, EveryStreamGetsAWholeFileOfItsOwnAndASecondPlayerEndsNothing) {
    std::string first = Pattern(44100), second = Pattern(22050 * 4, 1);
    {
        Host host(Vcapture("--streams 2 " + InRoot("seq.wav")));
        ASSERT_TRUE(host.ready());
        Play(first);
        Play(second);
        test_support::RunResult run = host.Finish();
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(WaveData(ReadFile(InRoot("seq.wav"))) == first);
        EXPECT_TRUE(WaveData(ReadFile(InRoot("seq-2.wav"))) == second);
        EXPECT_THAT(run.err, HasSubstr("stream 2 closed: 88200 bytes, 0.5 seconds in " +
                                       InRoot("seq-2.wav")));
    }

    std::string longer = Pattern(176400 * 2), shorter = Pattern(176400, 2);
    Host host("timeout --preserve-status -s INT 6 " + Vcapture(InRoot("two.wav")));
    ASSERT_TRUE(host.ready());
    auto playing = std::async(std::launch::async, [&] { return TryToPlay(longer, "long.wav"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    test_support::RunResult overlapping = TryToPlay(shorter, "short.wav");
    EXPECT_EQ(playing.get().exitCode, 0);
    test_support::RunResult run = host.Finish();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, testing::Not(HasSubstr("Recording!")));
    std::string one = ReadFile(InRoot("two.wav"));
    ExpectFinished(one, "two.wav");
    if (overlapping.exitCode != 0) {
        EXPECT_TRUE(WaveData(one) == longer) << "the one stream is whole";
        return;
    }
    // Where the driver cuts the two players' bytes apart is its own affair;
    // each file is whole, and every byte vcapture was handed is in one.
    uint64_t written = 0, said = 0;
    for (int stream = 1;; ++stream) {
        std::string name = stream == 1 ? "two.wav" : "two-" + std::to_string(stream) + ".wav";
        std::string file = ReadFile(InRoot(name));
        if (file.empty())
            break;
        ExpectFinished(file, name);
        written += file.size() - 44;
        // "stream N closed: B bytes", or "stopped" when Ctrl-C came first.
        size_t at = std::string::npos, length = 0;
        for (const char* how : {" closed: ", " stopped: "}) {
            std::string text = "stream " + std::to_string(stream) + how;
            if (at == std::string::npos && (at = run.err.find(text)) != std::string::npos)
                length = text.size();
        }
        ASSERT_NE(at, std::string::npos) << run.err;
        said += std::stoull(run.err.substr(at + length));
    }
    EXPECT_GT(written, 0u);
    EXPECT_EQ(written, said) << run.err;
    EXPECT_THAT(run.err, HasSubstr("in " + InRoot("two-2.wav")));
}

// Nothing is written to OUTPUT before a stream has given bytes: a refusal, an
// unregistered server or a Ctrl-C that comes first leaves it as it was.
TEST_F(CaptureScenario, AnExistingFileStaysAsItWasUntilAStreamGivesBytes) {
    const std::string keep = InRoot("keep.wav"), old = Pattern(22092, 3);
    std::ofstream(keep, std::ios::binary) << old;
    Host other(HostCommand("--monitor"));
    ASSERT_TRUE(other.ready());
    test_support::RunResult refused = Attempt("vcapture", {keep});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.err, HasSubstr("has a host already"));
    EXPECT_TRUE(ReadFile(keep) == old) << "a refused capture";
    Play(Pattern(4000));
    EXPECT_EQ(other.Finish().exitCode, 0);

    test_support::RunResult interrupted =
        test_support::Run("/bin/sh", {"-c", "timeout --preserve-status -s INT 1 " +
                                                ProgramPath("vcapture") + " " + keep});
    EXPECT_EQ(interrupted.exitCode, 0) << interrupted.err;
    EXPECT_THAT(interrupted.err, HasSubstr("waiting for a program to play into \"Virtual Device "
                                           "Playback\" (root " +
                                           test_support::RootPath() + ")"));
    EXPECT_THAT(interrupted.err, HasSubstr("nothing was captured"));
    EXPECT_TRUE(ReadFile(keep) == old) << "Ctrl-C before any stream";

    ASSERT_EQ(Attempt("regserver", {"--unregister", "Tolvane.dll"}).exitCode, 0);
    EXPECT_EQ(Attempt("vcapture", {keep}).exitCode, 1);
    EXPECT_TRUE(ReadFile(keep) == old) << "no server";
    ASSERT_EQ(Attempt("regserver", {"Tolvane.dll"}).exitCode, 0);

    Host host(HostCommand(keep));
    ASSERT_TRUE(host.ready());
    std::string data = Pattern(8000);
    Play(data);
    ASSERT_EQ(host.Finish().exitCode, 0);
    EXPECT_TRUE(WaveData(ReadFile(keep)) == data) << "replaced once bytes came";

    // Through a link, the file it names is replaced and the link stays.
    const std::string link = InRoot("link.wav");
    ASSERT_EQ(symlink(keep.c_str(), link.c_str()), 0);
    Host linked(HostCommand(link));
    ASSERT_TRUE(linked.ready());
    Play(Pattern(6000, 4));
    ASSERT_EQ(linked.Finish().exitCode, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(WaveData(ReadFile(keep)) == Pattern(6000, 4));
    for (const auto& entry : std::filesystem::directory_iterator(test_support::RootPath()))
        EXPECT_EQ(entry.path().filename().string().rfind(".keep.wav", 0), std::string::npos)
            << "a temporary file left behind: " << entry.path();
}

// The name says the format, --format says it for any name; the rest is refused
// before anything connects.
TEST_F(CaptureScenario, TheOutputsFormatFollowsItsNameOrFormat) {
    const struct {
        std::vector<std::string> args;
        const char* name;
        bool riff;
    } cases[] = {
        {{}, "upper.WAV", true},
        {{}, "samples.raw", false},
        {{}, "samples.PCM", false},
        {{"--format", "raw"}, "said.mp3", false},
        {{"--format", "wav"}, "said", true},
    };
    std::string data = Pattern(4000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line;
        for (const std::string& arg : c.args)
            line += arg + " ";
        Host host(HostCommand(line + InRoot(c.name)));
        ASSERT_TRUE(host.ready());
        Play(data);
        ASSERT_EQ(host.Finish().exitCode, 0);
        std::string file = ReadFile(InRoot(c.name));
        EXPECT_TRUE((c.riff ? WaveData(file) : file) == data);
        EXPECT_EQ(file.rfind("RIFF", 0) == 0, c.riff);
    }
    for (const char* name : {"o.mp3", "o.flac", "no-extension"}) {
        test_support::RunResult run = Attempt("vcapture", {InRoot(name)});
        EXPECT_EQ(run.exitCode, 2) << name;
        EXPECT_THAT(run.err, HasSubstr("cannot tell the format of \"" + InRoot(name) +
                                       "\": name it .wav (RIFF WAVE) or .raw or .pcm"));
        EXPECT_NE(access(InRoot(name).c_str(), F_OK), 0) << name;
    }
}

// --bytes and --seconds stop the capture with the file finished, also at the
// head of a pipeline, which then ends by itself.
TEST_F(CaptureScenario, BytesAndSecondsStopWithTheFileFinished) {
    std::string data = Pattern(176400);
    const struct {
        const char* limit;
        const char* output;
        size_t bytes;
    } cases[] = {
        {"--bytes 10000", "cut.raw", 10000},
        {"--seconds 0.25", "cut.wav", 44100},
        {"--seconds 0.1", "- | sox -t raw -r 44100 -e signed -b 16 -c 2 - ", 17640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        std::string piped = InRoot("piped.wav");
        bool pipe = c.output[0] == '-';
        Host host(
            Vcapture(std::string(c.limit) + " " + (pipe ? c.output + piped : InRoot(c.output))));
        ASSERT_TRUE(host.ready());
        Play(data);
        test_support::RunResult run = host.Finish();
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::string file = ReadFile(pipe ? piped : InRoot(c.output));
        std::string got =
            pipe || std::string(c.output).find(".wav") != std::string::npos ? WaveData(file) : file;
        EXPECT_TRUE(got == data.substr(0, c.bytes)) << got.size();
        if (!pipe && file.rfind("RIFF", 0) == 0)
            ExpectFinished(file, c.output);
    }
}

// A write that fails (a full disk) fails the capture and says what was lost.
TEST_F(CaptureScenario, AFullDiskIsAFailure) {
    Host host(HostCommand("--format raw /dev/full"));
    ASSERT_TRUE(host.ready());
    Play(Pattern(8000));
    test_support::RunResult run = host.Finish();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("cannot write /dev/full: No space left on device (0 bytes of "
                                   "the stream are in it, the rest is lost)"));
}

// The header's sizes keep up with the file while it grows, so a capture
// killed outright still reads to about its last second.
TEST_F(CaptureScenario, AKilledCaptureLeavesAReadableFile) {
    const std::string pid = InRoot("vcapture.pid"), wav = InRoot("killed.wav");
    Host host("sh -c '" + Vcapture(wav) + " & echo $! > " + pid + "; wait'");
    ASSERT_TRUE(host.ready());
    auto playing =
        std::async(std::launch::async, [&] { return TryToPlay(Pattern(176400 * 3), "three.wav"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    kill(std::stoi(ReadFile(pid)), SIGKILL);
    playing.get();
    host.Finish();
    std::string file = ReadFile(wav);
    auto [riff, data] = HeaderSizes(file);
    EXPECT_GE(data, 176400u) << "at least its first second";
    EXPECT_LE(data, file.size() - 44);
    EXPECT_EQ(riff, data + 36);
    EXPECT_TRUE(WaveData(file).substr(0, data) == Pattern(data));
}

} // namespace
