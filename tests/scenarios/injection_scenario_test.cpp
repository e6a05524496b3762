// VirtualDevDest between real processes: waverec records from "Virtual
// Device Record" while injection_host, a host built on the automation
// object, supplies it. The machine is set up as a person would: a card made
// with cardtool, the choice stored with regtool, the server registered with
// regserver.
#include "scenario_machine.h"
#include "support/host_process.h"
#include "support/process.h"
#include "support/test_root.h"
#include "support/ui_log.h"
#include "support/wave_images.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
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

using scenario::kRunTimeoutMs;
using scenario::Tool;

// injection_host as a process of its own, connected before the constructor
// returns.
class InjectionHost : public test_support::HostProcess {
public:
    explicit InjectionHost(std::vector<std::string> args)
        : HostProcess("injection_host", WithTimeOut(std::move(args))) {}
    int Finish() { return HostProcess::Finish().exitCode; }
    void Kill() {
        HostProcess::Kill();
        EXPECT_EQ(Finish(), 128 + SIGKILL);
    }

private:
    static std::vector<std::string> WithTimeOut(std::vector<std::string> args) {
        args.insert(args.end(), {"--timeout-ms", "30000"});
        return args;
    }
};

class InjectionScenario : public testing::Test {
protected:
    void SetUp() override {
        test_support::ui::UseBackend("scripted");
        Tool("cardtool", {"add", "--name", "Microphone", "--play", "--record", "--speed", "1",
                          "--source", "sine:440"});
        Tool("regserver", {"Tolvane.dll"});
        scenario::ChooseCardForBothDevices("Microphone");
    }

    // Records 8,000 Hz mono 8-bit from "Virtual Device Record"; the samples.
    std::string Record(const std::string& seconds, size_t bytes) {
        test_support::RunResult run =
            test_support::Run(ProgramPath("waverec"),
                              {"--device", "Virtual Device Record", "--seconds", seconds, "--rate",
                               "8000", "--bits", "8", "--channels", "1", InRoot("rec.wav")},
                              "", kRunTimeoutMs);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::string file = ReadFile(InRoot("rec.wav"));
        EXPECT_EQ(file.size(), 44 + bytes);
        return file.size() >= 44 ? file.substr(44) : "";
    }
};

// The ring is primed from the host's requests before the recorder's first
// buffer comes back, so the recording is the host's bytes from the first.
TEST_F(InjectionScenario, TheHostsWriteStreamBytesAreTheRecordingFromItsFirstByte) {
    InjectionHost host({"--counter"});
    std::string recorded = Record("1", 8000);
    EXPECT_EQ(host.Finish(), 0);
    for (size_t i = 0; i < recorded.size(); ++i)
        ASSERT_EQ(uint8_t(recorded[i]), uint8_t(i)) << "byte " << i;
}

// A file played when the stream starts follows the primed half second, byte
// for byte, then silence.
TEST_F(InjectionScenario, APlayedFileFollowsTheRingsHalfSecondByteForByte) {
    for (const char* mode : {"--play", "--memory"}) {
        SCOPED_TRACE(mode);
        std::string data(6000, '\0');
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = char(i % 100 + 1);
        std::string path = InRoot("speech.wav");
        {
            using namespace wave_images;
            std::ofstream(path, std::ios::binary)
                << Riff(Fmt(Pcm(1, 8000, 8)) + Chunk("data", data));
        }
        InjectionHost host({mode, path});
        std::string recorded = Record("2", 16000);
        EXPECT_EQ(host.Finish(), 0);
        const size_t ring = 4000; // half a second
        EXPECT_EQ(recorded.substr(0, ring), std::string(ring, '\x80'));
        EXPECT_TRUE(recorded.substr(ring, data.size()) == data);
        EXPECT_EQ(recorded.substr(ring + data.size()),
                  std::string(recorded.size() - ring - data.size(), '\x80'));
    }
}

// A host killed mid-stream holds nothing: the recorder goes on to its end,
// and a new host connects and reaches the next recording.
TEST_F(InjectionScenario, AHostKilledMidStreamLeavesTheRecorderGoingAndMakesRoom) {
    auto recording = std::async(std::launch::async, [this] { return Record("2", 16000); });
    {
        InjectionHost host({"--counter"});
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        host.Kill();
    }
    EXPECT_EQ(recording.get().size(), 16000u);
    InjectionHost successor({"--counter"});
    std::string recorded = Record("0.5", 4000);
    EXPECT_EQ(successor.Finish(), 0);
    for (size_t i = 0; i < recorded.size(); ++i)
        ASSERT_EQ(uint8_t(recorded[i]), uint8_t(i)) << "byte " << i;
}

// The host's counting bytes with a lead of 150 ms (100 ms buffers): the
// recording is the host's bytes from the first, and a host that stalls for
// 400 ms is heard as one stretch of silence, told of on OnDebug, after which
// its bytes go on in order: nothing older comes round again.
TEST_F(InjectionScenario, WithALeadAStalledHostIsHeardAsSilenceThenItsBytesGoOn) {
    std::string ready = InRoot("lead.ready");
    unlink(ready.c_str());
    auto host = std::async(std::launch::async, [&] {
        return test_support::Run(test_support::TestDirectory() + "/injection_host",
                                 {"--counter", "--lead", "150", "--stall", "400", "--ready", ready,
                                  "--timeout-ms", "30000"},
                                 "", kRunTimeoutMs);
    });
    ASSERT_TRUE(scenario::WaitUntilReady(ready, [&] {
        return host.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
    }));
    std::string recorded = Record("2", 16000);
    test_support::RunResult run = host.get();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("debug 0 The host fell behind: "));
    EXPECT_THAT(run.err, HasSubstr("it hears silence in their place."));
    EXPECT_THAT(run.err, HasSubstr("debug 0 The host caught up"));

    size_t gap = 0;
    while (gap < recorded.size() && uint8_t(recorded[gap]) == uint8_t(gap))
        ++gap;
    ASSERT_GE(gap, 2000u) << "the host's bytes from the first, up to the stall";
    size_t resumed = gap;
    while (resumed < recorded.size() && uint8_t(recorded[resumed]) == 0x80)
        ++resumed;
    EXPECT_GT(resumed - gap, 800u) << "the stall is heard as silence";
    ASSERT_LT(resumed + 1, recorded.size()) << "the host's bytes come back";
    for (size_t i = resumed + 1; i < recorded.size(); ++i)
        ASSERT_EQ(uint8_t(recorded[i]), uint8_t(recorded[i - 1] + 1)) << "byte " << i;
}

} // namespace
