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

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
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
        test_support::RunResult cards = Attempt("vcapture", {"--list-cards"});
        ASSERT_EQ(cards.exitCode, 0) << cards.err;
        EXPECT_EQ(cards.out, "0 Speakers\n");
    }

    std::string HostCommand(const std::string& arguments) {
        return ProgramPath("vcapture") + " --card 0 --streams 1 --quiet --ready READY " + arguments;
    }

    void Play(const std::string& data) {
        using namespace wave_images;
        std::string wav = InRoot("music.wav");
        std::ofstream(wav, std::ios::binary)
            << Riff(Fmt(Format(WAVE_FORMAT_PCM, 2, 44100, 16)) + Chunk("data", data));
        test_support::RunResult run =
            Attempt("waveplay", {"--device", "Virtual Device Playback", wav});
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }

    std::string sink_;
};

class CaptureModes : public CaptureScenario, public testing::WithParamInterface<const char*> {};

TEST_P(CaptureModes, TheRecordedFileHoldsEveryBytePlayedInOrder) {
    std::string data = Pattern(176400 + 4 * 333); // longer than the ring
    Host host(HostCommand(std::string("--mode ") + GetParam() + " " + InRoot("captured.wav")));
    ASSERT_TRUE(host.ready());
    Play(data);
    test_support::RunResult run = host.Finish();
    ASSERT_EQ(run.exitCode, 0) << run.err;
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
    Host host(HostCommand("- | sox -t raw -r 44100 -e signed -b 16 -c 2 - " + wav));
    ASSERT_TRUE(host.ready());
    Play(data);
    test_support::RunResult run = host.Finish();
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
    EXPECT_THAT(run.err, HasSubstr("usage:"));
}

} // namespace
