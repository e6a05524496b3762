// The virtual devices in the desktop's sound servers, with the real daemons
// started headless by each test in a runtime folder of its own: PipeWire with
// WirePlumber and pipewire-pulse, and PulseAudio, configured by
// scripts/install-alsa-plugin for the test's "user", over a platform root
// whose real card is the paced test card. pw-play, paplay and a PulseAudio
// client library program play into the sink "Virtual Device Playback" while
// vcapture captures; pw-record, parecord and the library program record from
// the source "Virtual Device Record" while vcapture injects. Every sample of
// the file arrives in order, with only silence around it, at two rates each
// way; a server killed and started again, or a host killed, mid-stream. A
// test skips, saying why, where a daemon cannot start.
#include "plugin_machine.h"
#include "sound_server.h"
#include "stream_data.h"

#include "support/process.h"
#include "support/test_root.h"
#include "support/ui_log.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using alsa_test::Host;
using desktop_test::Mismatch;
using desktop_test::Samples;
using desktop_test::Server;
using desktop_test::Sound;
using desktop_test::SoundServer;
using test_support::InRoot;
using test_support::ReadFile;
using test_support::RunResult;

// Every sample of the file in `got`, in order, and nothing else but silence
// the server adds: around the file, or (on a loaded machine) a period of it
// where a client was late. After an injected file the card's own input may
// follow, once the host has gone (`thenAnything`).
void ExpectAmidSilence(const std::string& got, const std::string& data, bool thenAnything) {
    std::string sound = Sound(got);
    if (thenAnything)
        sound.resize(std::min(sound.size(), data.size()));
    EXPECT_TRUE(sound == data) << Mismatch(sound, data) << " (silence left out)";
}

enum class Program { PwPlay, Paplay, PulseClient };

// A sound server's client: it loads no ALSA plugin (the server does).
RunResult Client(const std::string& program, const std::vector<std::string>& args) {
    return test_support::Run(program, args, "", alsa_test::kTimeoutMs);
}

struct Case {
    Server server;
    Program program;
    uint32_t rate;
};

std::string CaseName(const Case& c) {
    static const char* const kNames[] = {"PwPlayOrRecord", "PaplayOrParecord", "PulseClient"};
    return std::string(desktop_test::Name(c.server)) + "_" + kNames[int(c.program)] + "_" +
           std::to_string(c.rate);
}

void PrintTo(const Case& c, std::ostream* out) {
    *out << CaseName(c);
}

} // namespace

namespace desktop_test {

void PrintTo(Server server, std::ostream* out) {
    *out << Name(server);
}

} // namespace desktop_test

namespace {

class SoundServerTest : public testing::Test {
protected:
    void StartServer(Server server) {
        alsa_test::SetUpPluginMachine();
        ASSERT_FALSE(HasFatalFailure());
        RunResult registered =
            test_support::Run(test_support::ProgramPath("regserver"), {"Tolvane.dll"});
        ASSERT_EQ(registered.exitCode, 0) << registered.err;
        std::string why;
        server_ = SoundServer::Start(server, &why);
        if (!server_)
            GTEST_SKIP() << why;
        // The devices are there, and idle: closed until a program plays.
        ASSERT_TRUE(server_->WaitForState(true, "SUSPENDED")) << server_->Logs();
        ASSERT_TRUE(server_->WaitForState(false, "SUSPENDED")) << server_->Logs();
    }
    void TearDown() override {
        EXPECT_TRUE(test_support::ui::ReadLog().order.empty())
            << "a program asked a person: " << ReadFile(InRoot("ui.log"));
    }

    // vcapture capturing the next `streams` streams into captured.wav
    // (captured-2.wav, ...).
    static std::unique_ptr<Host> Capture(int streams = 1) {
        return std::make_unique<Host>(
            std::vector<std::string>{"--streams", std::to_string(streams), InRoot("captured.wav")},
            "vcapture");
    }

    // Plays `data` (16-bit stereo at `rate`) into the sink with a program.
    static RunResult Play(Program program, uint32_t rate, const std::string& data) {
        std::string wav = InRoot("play.wav");
        alsa_test::WriteWav(wav, rate, 16, 2, data);
        switch (program) {
        case Program::PwPlay:
            // pw-play ends its stream once its last buffer is in the graph, and
            // PipeWire then stops the device: the last 30 ms or so never play,
            // on any ALSA card (the tests' paced card too). A tenth of a second
            // of silence after the file keeps every sample of it.
            alsa_test::WriteWav(wav, rate, 16, 2, data + std::string(rate / 10 * 4, '\0'));
            return Client("/usr/bin/pw-play", {"--target", "virtual_playback", wav});
        case Program::Paplay:
            return Client("/usr/bin/paplay", {"--device=virtual_playback", wav});
        case Program::PulseClient:
            std::ofstream(InRoot("play.raw"), std::ios::binary) << data;
            return Client(
                test_support::TestDirectory() + "/pulse_client",
                {"play", "virtual_playback", std::to_string(rate), "2", InRoot("play.raw")});
        }
        return {};
    }

    std::unique_ptr<SoundServer> server_;
};

// Each program at two rates, through each server it speaks to.
class Programs : public SoundServerTest, public testing::WithParamInterface<Case> {
protected:
    void SetUp() override { StartServer(GetParam().server); }
};

TEST_P(Programs, EverySampleAProgramPlaysReachesTheHostInOrder) {
    const Case& c = GetParam();
    std::string data = Samples(c.rate);
    std::unique_ptr<Host> host = Capture();
    RunResult play = Play(c.program, c.rate, data);
    ASSERT_EQ(play.exitCode, 0) << play.err;
    // The device closes once the server has been idle a second: the stream ends.
    host->Finish();
    ExpectAmidSilence(alsa_test::WavData(InRoot("captured.wav")), data, false);
}

TEST_P(Programs, EverySampleTheHostInjectsReachesTheProgramInOrder) {
    const Case& c = GetParam();
    std::string data = Samples(c.rate);
    std::string wav = InRoot("inject.wav");
    alsa_test::WriteWav(wav, c.rate, 16, 2, data);
    // vcapture ends once the file has been heard to its end.
    Host host({"--inject", wav}, "vcapture");
    std::string out = InRoot("recorded.raw");
    std::string stop = InRoot("recorded.stop");
    std::string rate = std::to_string(c.rate);
    pid_t recorder = -1;
    switch (c.program) {
    case Program::PwPlay:
        out = InRoot("recorded.wav");
        recorder =
            test_support::Spawn("/usr/bin/pw-record", {"--target", "virtual_record", "--rate", rate,
                                                       "--channels", "2", "--format", "s16", out});
        break;
    case Program::Paplay:
        recorder = test_support::Spawn("/usr/bin/parecord",
                                       {"--device=virtual_record", "--rate=" + rate, "--channels=2",
                                        "--format=s16le", "--latency-msec=20", "--raw", out});
        break;
    case Program::PulseClient:
        recorder = test_support::Spawn(test_support::TestDirectory() + "/pulse_client",
                                       {"record", "virtual_record", rate, "2", stop, out});
        break;
    }
    ASSERT_GT(recorder, 0);
    RunResult hosted = host.Finish();
    // Stopped as a person stops it.
    std::ofstream(stop) << "stop\n";
    if (c.program != Program::PulseClient)
        kill(recorder, SIGINT);
    // pw-record answers SIGINT with 1, parecord with 0: either way it ends.
    EXPECT_GE(test_support::WaitExit(recorder, alsa_test::kTimeoutMs), 0);
    std::string got = c.program == Program::PwPlay ? alsa_test::WavData(out) : ReadFile(out);
    // Once vcapture has gone the program hears the card's own input.
    ExpectAmidSilence(got, data, true);
    if (HasFailure())
        ADD_FAILURE() << "vcapture said: " << hosted.err;
}

INSTANTIATE_TEST_SUITE_P(Servers, Programs,
                         testing::Values(Case{Server::PipeWire, Program::PwPlay, 48000},
                                         Case{Server::PipeWire, Program::PwPlay, 44100},
                                         Case{Server::PipeWire, Program::Paplay, 44100},
                                         Case{Server::PipeWire, Program::PulseClient, 48000},
                                         Case{Server::PulseAudio, Program::Paplay, 48000},
                                         Case{Server::PulseAudio, Program::Paplay, 44100},
                                         Case{Server::PulseAudio, Program::PulseClient, 44100}),
                         [](const auto& info) { return CaseName(info.param); });

class EachServer : public SoundServerTest, public testing::WithParamInterface<Server> {
protected:
    void SetUp() override { StartServer(GetParam()); }

    // paplay playing `data` at 48 kHz, in the background.
    static std::future<RunResult> PlayInBackground(const std::string& data) {
        return std::async(std::launch::async,
                          [data] { return Play(Program::Paplay, 48000, data); });
    }

    // Once the sink is idle again, a new host gets all of the next stream.
    void ExpectTheNextStreamWhole(const std::string& data) {
        ASSERT_TRUE(server_->WaitForState(true, "SUSPENDED")) << server_->Logs();
        std::unique_ptr<Host> host = Capture();
        RunResult played = Play(Program::Paplay, 48000, data);
        ASSERT_EQ(played.exitCode, 0) << played.err;
        RunResult hosted = host->Finish();
        SCOPED_TRACE("vcapture said: " + hosted.err + "; the server's log: " + server_->Logs());
        ExpectAmidSilence(alsa_test::WavData(InRoot("captured.wav")), data, false);
    }
};

// channelhost follows the first stream: it sees the stream of a killed
// server end by itself (vcapture does not yet: it waits for the next open).
TEST_P(EachServer, AServerKilledMidStreamEndsTheStreamAndTheNextServerPlaysAgain) {
    std::string first = Samples(48000, 1) + Samples(48000, 2) + Samples(48000, 3);
    std::string second = Samples(48000, 4);
    std::string cut = InRoot("cut.raw");
    {
        Host host({"capture", cut});
        std::future<RunResult> playing = PlayInBackground(first);
        // Killed once some of the file has reached the host.
        ASSERT_TRUE(
            desktop_test::WaitUntil([&] { return Sound(ReadFile(cut)).size() >= 4096; }, 20000));
        server_->Kill();
        EXPECT_NE(playing.get().exitCode, 0) << "the player lost its server";
        host.Finish(); // the stream has ended
    }
    // What got through of the first stream is in order.
    std::string sound = Sound(ReadFile(cut));
    EXPECT_LT(sound.size(), first.size());
    EXPECT_TRUE(first.compare(0, sound.size(), sound) == 0) << Mismatch(sound, first);

    std::string why;
    ASSERT_TRUE(server_->Restart(&why)) << why;
    ExpectTheNextStreamWhole(second);
}

TEST_P(EachServer, AHostKilledMidStreamLeavesTheServerPlayingAndTheNextHostGetsTheNextStream) {
    std::string first = Samples(48000, 1) + Samples(48000, 2);
    std::string second = Samples(48000, 3);
    {
        std::unique_ptr<Host> host = Capture();
        std::future<RunResult> playing = PlayInBackground(first);
        ASSERT_TRUE(server_->WaitForState(true, "RUNNING")) << server_->Logs();
        host->Kill();
        RunResult played = playing.get();
        EXPECT_EQ(played.exitCode, 0) << played.err;
    }
    ExpectTheNextStreamWhole(second);
}

// What a user sees: the sink and the source by their descriptions.
TEST_P(EachServer, TheSinkAndTheSourceCarryTheDevicesNames) {
    RunResult sinks = test_support::Run("/usr/bin/pactl", {"list", "sinks"});
    EXPECT_NE(sinks.out.find("Description: Virtual Device Playback"), std::string::npos)
        << sinks.out;
    RunResult sources = test_support::Run("/usr/bin/pactl", {"list", "sources"});
    EXPECT_NE(sources.out.find("Description: Virtual Device Record"), std::string::npos)
        << sources.out;
    if (GetParam() == Server::PipeWire) {
        RunResult status = test_support::Run("/usr/bin/wpctl", {"status"});
        EXPECT_NE(status.out.find("Virtual Device Playback"), std::string::npos) << status.out;
        EXPECT_NE(status.out.find("Virtual Device Record"), std::string::npos) << status.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, EachServer, testing::Values(Server::PipeWire, Server::PulseAudio),
                         [](const auto& info) { return desktop_test::Name(info.param); });

} // namespace
