// Audio across machines: two PipeWire sessions on this host, the user's (with
// the virtual devices, over the plugin's test machine) and another machine's,
// joined over the loopback interface by RTP with an L16 payload, with the
// commands docs/desktop.md gives. Each sends with PipeWire's RTP sink module
// and receives with GStreamer's RTP elements (this PipeWire's RTP source
// resamples what it receives to follow the sender's clock, so the samples
// would not arrive as they were sent). What a program plays into "Virtual
// Device Playback", captured by vcapture, reaches the other machine; what the
// other machine plays to this one is injected by vcapture into "Virtual
// Device Record" and recorded there. Every sample arrives in order, with only
// silence around it. A test skips, saying why, where a daemon, the RTP module
// or GStreamer cannot start.
#include "plugin_machine.h"
#include "sound_server.h"
#include "stream_data.h"

#include "support/process.h"
#include "support/test_root.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using desktop_test::Samples;
using desktop_test::Server;
using desktop_test::Silent;
using desktop_test::SoundServer;
using desktop_test::WaitUntil;
using test_support::InRoot;
using test_support::ReadFile;
using test_support::RunResult;

constexpr uint32_t kRate = 48000;

// A UDP port on 127.0.0.1 that nothing else has, so that tests running at
// once do not meet: held while it lives (what comes to it is never read), or
// let go for a receiver to take.
class Port {
public:
    Port() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            number_ = ntohs(address.sin_port);
    }
    ~Port() { LetGo(); }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
    int number() const { return number_; }
    int LetGo() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        return number_;
    }

private:
    int fd_;
    int number_ = -1;
};

// Whether a socket is bound to 127.0.0.1:port for UDP.
bool Bound(int port) {
    char local[32];
    snprintf(local, sizeof local, " 0100007F:%04X ", port);
    return ReadFile("/proc/net/udp").find(local) != std::string::npos;
}

// The sending side, as in docs/desktop.md: a sink `name` whose audio goes to
// 127.0.0.1:port as L16, 48 kHz stereo. Its announcements go to a port the
// test holds and never reads (the receivers are told the format).
std::string SenderFragment(const std::string& name, const std::string& description, int port,
                           int announcePort) {
    return "context.modules = [\n"
           "    {   name = libpipewire-module-rtp-sink\n"
           "        args = {\n"
           "            destination.ip   = 127.0.0.1\n"
           "            destination.port = " +
           std::to_string(port) +
           "\n"
           "            sap.ip           = 127.0.0.1\n"
           "            sap.port         = " +
           std::to_string(announcePort) +
           "\n"
           "            sess.name        = \"" +
           description +
           "\"\n"
           "            audio.format     = S16BE\n"
           "            audio.rate       = 48000\n"
           "            audio.channels   = 2\n"
           "            audio.position   = [ FL FR ]\n"
           "            stream.props = {\n"
           "                node.name        = \"" +
           name +
           "\"\n"
           "                node.description = \"" +
           description +
           "\"\n"
           "                media.class      = \"Audio/Sink\"\n"
           "                priority.session = -1\n"
           "            }\n"
           "        }\n"
           "    }\n"
           "]\n";
}

void WriteFragment(const std::string& configHome, const std::string& text) {
    mkdir((configHome + "/pipewire").c_str(), 0755);
    mkdir((configHome + "/pipewire/pipewire.conf.d").c_str(), 0755);
    std::ofstream(configHome + "/pipewire/pipewire.conf.d/70-rtp.conf") << text;
}

// The receiving side, as in docs/desktop.md: what arrives on 127.0.0.1:port,
// as raw 16-bit little-endian stereo on standard output.
std::string Receiver(int port) {
    return "gst-launch-1.0 -q udpsrc address=127.0.0.1 port=" + std::to_string(port) +
           " caps='application/x-rtp,media=audio,clock-rate=48000,encoding-name=L16,channels=2'"
           " ! rtpjitterbuffer ! rtpL16depay ! audioconvert"
           " ! audio/x-raw,format=S16LE,rate=48000,channels=2 ! fdsink";
}

// A fifth of a second of the stream gathered before its reader gets any, as
// in docs/desktop.md: the reader's margin against the other side's jitter.
const char* const kMargin = " | { dd bs=38400 count=1 iflag=fullblock status=none; cat; } | ";

std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

// A shell pipeline in a session of its own, so that it ends with all its
// processes, whatever the test's fate.
class Pipeline {
public:
    explicit Pipeline(const std::string& command)
        : pid_(test_support::Spawn("/usr/bin/setsid", {"/bin/sh", "-c", command})) {}
    ~Pipeline() { Stop(SIGTERM); }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;
    bool running() const { return pid_ > 0; }

    // Signals every process of it and waits for them all (killed after ten
    // seconds); the shell's exit code, as WaitExit gives it.
    int Stop(int signal) {
        if (pid_ <= 0)
            return -1;
        kill(-pid_, signal);
        int code = test_support::WaitExit(pid_, 10000);
        if (!WaitUntil([&] { return kill(-pid_, 0) != 0; }, 10000))
            kill(-pid_, SIGKILL);
        pid_ = -1;
        return code;
    }

private:
    pid_t pid_;
};

// The whole of `data` in `got`, from a frame's start, with only silence
// before and after it.
void ExpectEveryFrameInOrder(const std::string& got, const std::string& data) {
    size_t at = got.find(data);
    if (at == std::string::npos)
        FAIL() << desktop_test::Mismatch(got, data);
    EXPECT_EQ(at % 4, 0u) << "a whole frame's offset";
    EXPECT_TRUE(Silent(got.substr(0, at))) << "only silence before";
    EXPECT_TRUE(Silent(got.substr(at + data.size()))) << "only silence after";
}

class RtpTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* program :
             {"/usr/bin/gst-launch-1.0", "/usr/bin/gst-inspect-1.0", "/usr/bin/pw-cat"}) {
            if (access(program, X_OK) != 0)
                GTEST_SKIP() << program << " is not installed";
        }
        RunResult elements = test_support::Run(
            "/usr/bin/gst-inspect-1.0", {"--exists", "udpsrc", "rtpjitterbuffer", "rtpL16depay"});
        if (elements.exitCode != 0)
            GTEST_SKIP() << "GStreamer's UDP and RTP elements are not installed";
        alsa_test::SetUpPluginMachine();
        ASSERT_FALSE(HasFatalFailure());
        RunResult registered =
            test_support::Run(test_support::ProgramPath("regserver"), {"Tolvane.dll"});
        ASSERT_EQ(registered.exitCode, 0) << registered.err;

        Port toRemote;
        Port toHere;
        ASSERT_GT(toRemote.number(), 0);
        ASSERT_GT(toHere.number(), 0);
        ASSERT_GT(announcements_.number(), 0);
        toRemote_ = toRemote.LetGo();
        toHere_ = toHere.LetGo();
        int announcements = announcements_.number();
        WriteFragment(
            InRoot("home/.config"),
            SenderFragment("rtp_to_remote", "To the remote machine", toRemote_, announcements));
        mkdir(InRoot("remote").c_str(), 0755);
        mkdir(InRoot("remote/config").c_str(), 0755);
        WriteFragment(
            InRoot("remote/config"),
            SenderFragment("rtp_to_here", "To the user's machine", toHere_, announcements));

        std::string why;
        here_ = SoundServer::Start(Server::PipeWire, &why);
        if (!here_)
            GTEST_SKIP() << why;
        remote_ = SoundServer::StartAnother("remote", &why);
        if (!remote_)
            GTEST_SKIP() << why;
        ASSERT_TRUE(HasNode({}, "rtp_to_remote")) << here_->Logs();
        ASSERT_TRUE(HasNode(remote_->Env(), "rtp_to_here")) << remote_->Logs();
    }

    // Whether a session has a node of this name, within the time-out.
    static bool HasNode(const std::vector<std::string>& env, const std::string& name) {
        return WaitUntil([&] {
            return alsa_test::External("/usr/bin/pw-cli", {"ls", "Node"}, env)
                       .out.find("node.name = \"" + name + "\"") != std::string::npos;
        });
    }

    // `data` (48 kHz stereo) as a WAV file for pw-play, between silences, as
    // a live stream has them: the margin is gathered from the one before.
    // pw-play's last 30 ms or so never play: a tenth of a second of silence
    // comes last.
    static std::string PlayFile(const std::string& name, const std::string& data) {
        std::string wav = InRoot(name);
        alsa_test::WriteWav(wav, kRate, 16, 2,
                            std::string(kRate / 2 * 4, '\0') + data +
                                std::string(kRate / 10 * 4, '\0'));
        return wav;
    }

    Port announcements_;
    int toRemote_ = -1;
    int toHere_ = -1;
    std::unique_ptr<SoundServer> here_;
    std::unique_ptr<SoundServer> remote_;
};

TEST_F(RtpTest, WhatAProgramPlaysIntoThePlaybackDeviceReachesTheOtherMachineInOrder) {
    std::string data = Samples(kRate, 1);
    std::string received = InRoot("remote/received.raw");
    Pipeline receiver(Receiver(toRemote_) + " > " + Quoted(received));
    ASSERT_TRUE(receiver.running());
    ASSERT_TRUE(WaitUntil([&] { return Bound(toRemote_); })) << "GStreamer never listens";

    // vcapture's stream on standard output, played into the RTP sink.
    std::string ready = InRoot("sender.ready");
    Pipeline sender(Quoted(test_support::ProgramPath("vcapture")) + " --streams 1 --ready " +
                    Quoted(ready) + " -" + kMargin +
                    "pw-cat --playback --target rtp_to_remote --rate 48000 --channels 2"
                    " --format s16 -");
    ASSERT_TRUE(WaitUntil([&] { return access(ready.c_str(), F_OK) == 0; }))
        << "vcapture never connected";

    // The RTP sink is there to be chosen: it does not take the desktop's
    // output from the virtual device.
    EXPECT_EQ(test_support::Run("/usr/bin/pactl", {"get-default-sink"}).out, "virtual_playback\n");

    RunResult played = alsa_test::External(
        "/usr/bin/pw-play", {"--target", "virtual_playback", PlayFile("play.wav", data)});
    ASSERT_EQ(played.exitCode, 0) << played.err;
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(received).find(data) != std::string::npos; }))
        << here_->Logs();
    ExpectEveryFrameInOrder(ReadFile(received), data);
}

TEST_F(RtpTest, WhatTheOtherMachinePlaysIsRecordedFromTheRecordDeviceInOrder) {
    std::string data = Samples(kRate, 2);
    // What arrives, injected by vcapture into the record device.
    std::string ready = InRoot("injector.ready");
    Pipeline injector(Receiver(toHere_) + kMargin + Quoted(test_support::ProgramPath("vcapture")) +
                      " --inject - --rate 48000 --bits 16 --channels 2 --ready " + Quoted(ready));
    ASSERT_TRUE(injector.running());
    ASSERT_TRUE(WaitUntil([&] { return Bound(toHere_) && access(ready.c_str(), F_OK) == 0; }))
        << "GStreamer never listens, or vcapture never connected";

    std::string recorded = InRoot("recorded.wav");
    Pipeline recorder("exec pw-record --target virtual_record --rate 48000 --channels 2"
                      " --format s16 " +
                      Quoted(recorded));
    ASSERT_TRUE(recorder.running());
    ASSERT_TRUE(here_->WaitForState(false, "RUNNING")) << here_->Logs();

    RunResult played = alsa_test::External(
        "/usr/bin/pw-play", {"--target", "rtp_to_here", PlayFile("remote/play.wav", data)},
        remote_->Env());
    EXPECT_EQ(played.exitCode, 0) << played.err;
    EXPECT_TRUE(WaitUntil([&] {
        return alsa_test::WavData(recorded).find(data) != std::string::npos;
    })) << remote_->Logs();
    // Stopped as a person stops it (pw-record answers with 1).
    EXPECT_GE(recorder.Stop(SIGINT), 0);
    ExpectEveryFrameInOrder(alsa_test::WavData(recorded), data);
}

} // namespace
