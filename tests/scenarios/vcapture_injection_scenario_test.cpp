// vcapture's injection between real processes: waverec records 8,000 Hz mono
// 8-bit from "Virtual Device Record" while vcapture supplies it. The machine
// is set up as a person sets it up: regserver, cardtool, and vcapture's own
// choice of the recording card.
#include "scenario_machine.h"
#include "support/host_process.h"
#include "support/pattern.h"
#include "support/process.h"
#include "support/test_root.h"
#include "support/wave_images.h"

#include <channelhost/channel_host.h>
#include <morlenk/channels.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
using test_support::Pattern;

constexpr size_t kRing = 4000; // half a second of 8,000 Hz mono 8-bit

std::string WaveFile(const std::string& name, const WAVEFORMATEX& format, const std::string& data) {
    using namespace wave_images;
    std::string path = InRoot(name);
    std::ofstream(path, std::ios::binary) << Riff(Fmt(format) + Chunk("data", data));
    return path;
}

// Where a recording first differs from what was wanted of its start, for the
// failure message.
std::string Difference(const std::string& got, const std::string& wanted) {
    size_t at =
        std::mismatch(got.begin(), got.end(), wanted.begin(), wanted.end()).first - got.begin();
    if (at == wanted.size())
        return "the same";
    char text[120];
    snprintf(text, sizeof text,
             "%zu bytes for %zu wanted, first differing at %zu: 0x%02X, not 0x%02X", got.size(),
             wanted.size(), at, at < got.size() ? unsigned(uint8_t(got[at])) : 0u,
             at < wanted.size() ? unsigned(uint8_t(wanted[at])) : 0u);
    return text;
}

// vcapture run until it ends by itself, connected before the constructor
// returns.
class Vcapture : public test_support::HostProcess {
public:
    explicit Vcapture(std::vector<std::string> args, const std::string& input = "")
        : HostProcess(ProgramPath("vcapture"), OnCardZero(std::move(args)), input,
                      "vcapture.ready") {}

private:
    static std::vector<std::string> OnCardZero(std::vector<std::string> args) {
        args.insert(args.end(), {"--card", "0"});
        return args;
    }
};

class VcaptureInjection : public testing::Test {
protected:
    void SetUp() override {
        scenario::Tool("regserver", {"Tolvane.dll"});
        scenario::Tool("cardtool", {"add", "--name", "Microphone", "--play", "--record", "--speed",
                                    "1", "--source", "sine:440"});
        EXPECT_EQ(scenario::Tool("vcapture", {"--list-record-cards"}), "0 Microphone\n");
    }

    // Records two seconds from a device; the samples.
    std::string Record(const std::string& device = "Virtual Device Record") {
        test_support::RunResult run =
            Attempt("waverec", {"--device", device, "--seconds", "2", "--rate", "8000", "--bits",
                                "8", "--channels", "1", InRoot("rec.wav")});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::string file = ReadFile(InRoot("rec.wav"));
        EXPECT_EQ(file.size(), 44u + 16000u);
        return file.size() >= 44 ? file.substr(44) : "";
    }

    // What the recording holds when `injected` enters the ring `at` bytes in,
    // up to a tenth of a second after its end: silence around it, or, mixed,
    // the card's own input under it all. (Once vcapture has gone, a little
    // later, the program hears the card alone.)
    static std::string Expected(const std::string& injected, size_t at, const std::string* card) {
        std::string ring(at + injected.size() + 800, '\x80');
        ring.replace(at, injected.size(), injected);
        if (!card)
            return ring;
        std::string mixed = card->substr(0, ring.size());
        morlenk::MixSamples(reinterpret_cast<uint8_t*>(mixed.data()),
                            reinterpret_cast<const uint8_t*>(ring.data()), uint32_t(mixed.size()),
                            true);
        return mixed;
    }
};

// A file played by the object (Play, or PlayFromMemory of a MemoryFile)
// follows the ring's primed half second byte for byte, replacing the card's
// input or mixed into it, in both stream modes; vcapture ends by itself once
// the file has been heard. With --latency the primed lead is that much
// shorter, and kept: the file follows 150 ms in.
TEST_F(VcaptureInjection, AFileIsHeardHalfASecondInReplacedOrMixed) {
    std::string data = Pattern(6000);
    std::string wav = WaveFile("speech.wav", wave_images::Pcm(1, 8000, 8), data);
    std::string card = Record("Microphone"); // the simulated card starts its tone afresh
    struct Case {
        std::vector<std::string> options;
        bool mix;
        size_t lead = kRing;
    } cases[] = {
        {{"--mode", "single"}, false},
        {{"--mode", "multi", "--memory"}, false},
        {{"--memory"}, true},
        {{"--latency", "150"}, false, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::vector<std::string> args{"--inject", wav};
        args.insert(args.end(), c.options.begin(), c.options.end());
        if (c.mix)
            args.push_back("--mix");
        Vcapture host(args);
        std::string recorded = Record();
        test_support::RunResult run = host.Finish();
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_THAT(run.err, HasSubstr("played to its end"));
        EXPECT_EQ(Difference(recorded, Expected(data, c.lead, c.mix ? &card : nullptr)),
                  "the same");
    }
}

// Raw PCM on standard input is written into the data requests from the
// first, the priming one, so the recording is standard input from its
// first byte; a format given that is not the stream's is warned about.
TEST_F(VcaptureInjection, RawStandardInputIsTheRecordingFromItsFirstByte) {
    std::string data = Pattern(10000);
    Vcapture host({"--inject", "-", "--rate", "8000", "--bits", "8", "--channels", "1"}, data);
    std::string recorded = Record();
    test_support::RunResult run = host.Finish();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("standard input ended"));
    EXPECT_THAT(run.err, testing::Not(HasSubstr("warning")));
    EXPECT_EQ(Difference(recorded, Expected(data, 0, nullptr)), "the same");

    Vcapture mismatched({"--inject", "-", "--rate", "44100"}, data);
    Record();
    run = mismatched.Finish();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("warning: standard input is given as 44100 Hz, 16 bits, 2 "
                                   "channels, the stream is 8000 Hz, 8 bits, 1 channel."));
}

// With --latency the ring is primed with only that much of standard input
// (its first bytes still the recording's first), and a source that ends is
// heard to its end.
TEST_F(VcaptureInjection, WithALatencyStandardInputIsStillTheRecordingFromItsFirstByte) {
    std::string data = Pattern(10000);
    Vcapture host(
        {"--inject", "-", "--rate", "8000", "--bits", "8", "--channels", "1", "--latency", "150"},
        data);
    std::string recorded = Record();
    test_support::RunResult run = host.Finish();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("standard input ended; heard within 350 ms"));
    EXPECT_EQ(Difference(recorded, Expected(data, 0, nullptr)), "the same");
}

// With --latency a live source that stalls (here standard input pauses for
// 1.2 s from the stream's open, its first part lasting 0.75 s) is heard as
// silence, with the warning, and then goes on in order from where it
// stopped: nothing before the gap comes round again. The end of standard
// input is silence, with no warning.
TEST_F(VcaptureInjection, WithALatencyAStalledSourceIsHeardAsSilenceThenGoesOnInOrder) {
    std::string first = Pattern(6000), second = Pattern(4000, 1);
    std::ofstream(InRoot("first.raw"), std::ios::binary) << first;
    std::ofstream(InRoot("second.raw"), std::ios::binary) << second;
    test_support::HostProcess host(test_support::HostProcess::Shell{
        // vcapture's standard error is READY.err.
        "{ cat " + InRoot("first.raw") +
        "; until grep -q 'stream 1 opened' READY.err; do sleep 0.02; done; sleep 1.2; cat " +
        InRoot("second.raw") + "; } | " + ProgramPath("vcapture") +
        " --inject - --rate 8000 --bits 8 --channels 1 --latency 150 --card 0 --ready READY"});
    std::string recorded = Record(); // 100 ms buffers
    test_support::RunResult run = host.Finish();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("vcapture: warning: The host fell behind: "));
    EXPECT_THAT(run.err, HasSubstr("it hears silence in their place."));
    EXPECT_THAT(run.err, HasSubstr("The host caught up"));
    EXPECT_EQ(run.err.find("warning", run.err.find("standard input ended")), std::string::npos)
        << run.err;

    ASSERT_EQ(Difference(recorded.substr(0, first.size()), first), "the same")
        << "the source from the recording's first byte";
    size_t resumed = first.size();
    while (resumed < recorded.size() && uint8_t(recorded[resumed]) == 0x80)
        ++resumed;
    EXPECT_GT(resumed - first.size(), 1600u) << "the stall is heard as silence";
    ASSERT_LT(resumed + 1600, recorded.size()) << "the source comes back";
    // Up to a tenth of a second after its end: vcapture then goes, and the
    // program hears the card alone.
    std::string rest = recorded.substr(resumed, second.size() + 800);
    std::string wanted = second.substr(0, rest.size());
    wanted.resize(rest.size(), '\x80');
    EXPECT_EQ(Difference(rest, wanted), "the same") << "the source's next bytes, in order";
}

// The tone follows the priming half second (the format is not known before
// OnStreamStart), and Ctrl-C ends vcapture at once, well.
TEST_F(VcaptureInjection, AToneFollowsThePrimingHalfSecondUntilCtrlC) {
    std::string ready = InRoot("tone.ready");
    pid_t host = test_support::Spawn(ProgramPath("vcapture"),
                                     {"--inject", "tone:1000", "--card", "0", "--ready", ready});
    ASSERT_TRUE(scenario::WaitUntilReady(ready, [] { return true; }));
    std::string recorded = Record();
    kill(host, SIGINT);
    EXPECT_EQ(test_support::WaitExit(host, 5000), 0);
    std::string tone(recorded.size() - kRing, '\0');
    channel_host::ToneSource(1000)(reinterpret_cast<uint8_t*>(tone.data()), uint32_t(tone.size()),
                                   {1, 8, 8000});
    EXPECT_EQ(Difference(recorded, std::string(kRing, '\x80') + tone), "the same");
}

// A recorder that opens while another records ends the first stream and
// starts the next: vcapture goes on, each stream said opened and closed (a
// driver that refuses the second recorder instead leaves one stream).
TEST_F(VcaptureInjection, ASecondRecorderEndsTheStreamAndVcaptureGoesOn) {
    std::string ready = InRoot("two.ready");
    auto host = std::async(std::launch::async, [&] {
        return test_support::Run(
            "/bin/sh", {"-c", "timeout --preserve-status -s INT 5 " + ProgramPath("vcapture") +
                                  " --inject tone:440 --card 0 --ready " + ready});
    });
    ASSERT_TRUE(scenario::WaitUntilReady(ready, [] { return true; }));
    auto first = std::async(std::launch::async, [this] { return Record(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    test_support::RunResult second = Attempt(
        "waverec", {"--device", "Virtual Device Record", "--seconds", "1", InRoot("second.wav")});
    first.get();
    test_support::RunResult run = host.get();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, testing::Not(HasSubstr("vcapture: cannot")));
    for (int stream = 1; stream <= (second.exitCode == 0 ? 2 : 1); ++stream) {
        SCOPED_TRACE(stream);
        std::string name = "stream " + std::to_string(stream);
        size_t opened = run.err.find(name + " opened");
        EXPECT_NE(opened, std::string::npos);
        EXPECT_NE(run.err.find(name + " closed", opened), std::string::npos) << run.err;
    }
}

// A file in another format plays unchanged after the system's warning and
// what it means for the listener.
TEST_F(VcaptureInjection, AFileInAnotherFormatIsPlayedUnchangedAfterTheWarning) {
    std::string data = Pattern(6000);
    std::string wav = WaveFile("stereo.wav", wave_images::Pcm(2, 44100, 16), data);
    Vcapture host({"--inject", wav});
    std::string recorded = Record();
    test_support::RunResult run = host.Finish();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err,
                HasSubstr("warning: Warning! The format of input .wav file not same as "
                          "streaming. The recording program hears " +
                          wav +
                          "'s bytes (44100 Hz, 16 bits, 2 channels) as its own format (8000 "
                          "Hz, 8 bits, 1 channel)"));
    EXPECT_EQ(Difference(recorded, Expected(data, kRing, nullptr)), "the same");
}

TEST_F(VcaptureInjection, ErrorsSayWhatIsWrong) {
    std::string mpeg = WaveFile("mpeg.wav", wave_images::Format(0x55, 1, 8000, 0), "xxxx");
    test_support::RunResult run = Attempt("vcapture", {"--inject", mpeg});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("cannot inject: \"" + mpeg + "\" holds format 0x0055, not PCM"));

    std::string wav = WaveFile("speech.wav", wave_images::Pcm(1, 8000, 8), Pattern(100));
    run = Attempt("vcapture", {"--inject", wav, "--wait", "0.5"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("no stream running: no program recorded from \"Virtual Device "
                                   "Record\" within 0.5 s"));

    run = Attempt("vcapture", {"--inject", "-", "--loop"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_THAT(run.err, HasSubstr("--loop and --memory play a WAV file"));

    run = Attempt("vcapture", {"--monitor", "--latency", "20"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_THAT(run.err, HasSubstr("--latency, --rate, --bits and --channels go with --inject"));
    run = Attempt("vcapture", {"--inject", "-", "--latency", "0"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_THAT(run.err, HasSubstr("--latency takes milliseconds from 1 to 500"));
}

} // namespace
