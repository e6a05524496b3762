// The virtual devices against the desktop's sound servers, doing the same
// jobs side by side: PipeWire (with WirePlumber and pipewire-pulse) and
// PulseAudio, each started headless in a runtime folder of this run's root at
// its own default periods, skipped with the reason where it is missing or
// cannot start. Every job is a live source here writing 10 ms pieces of
// 44.1 kHz 16-bit stereo at real time into one program's standard input and
// reading what another program writes to its standard output, each piece led
// by a marker with its write time:
//   capture   a player into "Virtual Device Playback" with vcapture capturing,
//             against pw-cat or pacat playing into the server's null sink and
//             recording its monitor;
//   alsa      aplay through the ALSA plugin with vcapture capturing, against
//             aplay into the server (the pulse device) and the same recorder;
//   inject    vcapture --inject - with --latency 20 and a recorder of 20 ms
//             buffers on "Virtual Device Record", against pw-cat or pacat
//             playing into the null sink and recording its monitor with
//             20 ms of latency; and the same at the programs' defaults.
// For each: the CPU time of every process of the job (the server's daemons
// included, from /proc), the latency from the write to the receipt (p50,
// p99) and the bytes that arrive, as ours / theirs in interleaved rounds.
#include "peers_stream.h"
#include "peers_wave.h"
#include "sound_server.h"
#include "stream_data.h"

#include "support/fresh_root.h"
#include "support/process.h"
#include "support/rounds.h"
#include "support/tools.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using desktop_test::Server;
using desktop_test::SoundServer;
using peers_bench::kBytesPerSecond;

const char* const kUsage =
    "usage: bench_peers [--rounds N] [--seconds S] [--verbose]\n"
    "The virtual devices against PipeWire and PulseAudio (those installed and able to\n"
    "start here), the same jobs side by side in N interleaved rounds (default 3) of S\n"
    "seconds of 44.1 kHz 16-bit stereo each (default 10): a player captured by a host,\n"
    "aplay through ALSA captured by a host, and a host's audio recorded by a program\n"
    "(20 ms buffers, and the programs' defaults). Ours / theirs for the CPU time of\n"
    "all the job's processes, the latency from a write to its receipt (p50, p99) and\n"
    "the bytes that arrive. Goals: the ALSA path's CPU at most half PipeWire's;\n"
    "injection with 20 ms buffers p99 within two buffers (40 ms), and at the\n"
    "programs' defaults p99 at most PipeWire's.\n";

constexpr int kStartMs = 20000;
constexpr int kTailMs = 10000; // for the last marker, once the source has ended
const std::string kRaw[] = {"--rate", "44100", "--channels", "2", "--format", "s16"};

struct Program {
    std::string path;
    std::vector<std::string> args;
};

// One side of a job.
struct Job {
    Program sender;           // reads the live source from standard input
    Program receiver;         // writes what arrives to standard output
    bool senderFirst = false; // the host that must be there before the other
    bool readyFile = false;   // the first makes --ready FILE once connected
    bool awaitOutput = false; // the source starts once the receiver's output flows
    bool stopReceiver = true; // the receiver is stopped (else it ends by itself)
};

// The server being compared with: stopped before the run ends, however.
std::unique_ptr<SoundServer> g_session;

struct Outcome {
    double cpu = 0; // seconds, every process of the job
    peers_bench::Arrival arrival;
};

double DaemonsCpu(const std::vector<pid_t>& daemons) {
    double seconds = 0;
    for (pid_t pid : daemons)
        seconds += bench::ProcessCpu(pid);
    return seconds;
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    for (int waited = 0; !done(); ++waited) {
        if (waited >= timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs one job for `seconds` of the source; dies with the programs' messages
// when it cannot.
Outcome RunJob(const bench::FreshRoot& root, const std::string& name, Job job,
               const std::vector<pid_t>& daemons, double seconds) {
    std::string ready = root.File("ready");
    unlink(ready.c_str());
    Program& first = job.senderFirst ? job.sender : job.receiver;
    if (job.readyFile)
        first.args.insert(first.args.begin(), {"--ready", ready});
    std::string senderLog = root.File("sender.log"), receiverLog = root.File("receiver.log");
    pid_t sender = -1, receiver = -1;
    // Ends the run with the programs' messages, leaving none of them running.
    auto fail = [&](const std::string& why) {
        for (pid_t pid : {sender, receiver}) {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        g_session.reset();
        bench::Die(name + ": " + why + "\n--- " + job.sender.path + ":\n" +
                   bench::ReadText(senderLog) + "--- " + job.receiver.path + ":\n" +
                   bench::ReadText(receiverLog));
    };
    const double before = DaemonsCpu(daemons);
    int input = -1, output = -1;
    std::string error;
    auto start = [&](bool isSender) {
        const Program& program = isSender ? job.sender : job.receiver;
        bench::Pipes pipes;
        (isSender ? pipes.input : pipes.output) = isSender ? &input : &output;
        pipes.errorsFile = isSender ? senderLog : receiverLog;
        pid_t pid = bench::StartWithPipes(program.path, program.args, pipes, &error);
        if (pid < 0)
            fail(error);
        (isSender ? sender : receiver) = pid;
    };
    start(job.senderFirst);
    if (job.readyFile && !WaitFor([&] { return access(ready.c_str(), F_OK) == 0; }, kStartMs))
        fail("the host never connected");
    start(!job.senderFirst);

    peers_bench::MarkedStream stream;
    std::thread reader([&] { stream.Read(output); });
    if (job.awaitOutput && !WaitFor([&] { return stream.received() > 0; }, kStartMs))
        fail("the recorder never records");
    if (!stream.Prime(input, kStartMs))
        fail("the player never reads");
    stream.Write(input, seconds);
    WaitFor([&] { return stream.AllArrived(); }, kTailMs);
    Outcome outcome;
    // Reaps a program of the job; one that had to be killed fails the job.
    auto reap = [&](pid_t* pid, const std::string& path) {
        int status = 0;
        outcome.cpu += bench::WaitUsage(*pid, kStartMs, &status).cpu;
        *pid = -1;
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
            reader.detach();
            fail(path + " did not end");
        }
    };
    if (job.stopReceiver) {
        kill(receiver, SIGINT);
        reap(&receiver, job.receiver.path);
        reap(&sender, job.sender.path);
    } else {
        reap(&sender, job.sender.path);
        reap(&receiver, job.receiver.path);
    }
    reader.join();
    outcome.cpu += DaemonsCpu(daemons) - before;
    outcome.arrival = stream.Result();
    return outcome;
}

// A program of this build.
std::string Bin(const std::string& program) {
    return std::string(BIN_DIR) + "/" + program;
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::string> kAplay = {"-q", "-t",    "raw", "-f", "S16_LE",
                                         "-r", "44100", "-c",  "2"};
const std::string kTenth = std::to_string(kBytesPerSecond / 10);
const std::string kFiftieth = std::to_string(kBytesPerSecond / 50);

// The jobs, in the order of kJobNames, on the virtual devices.
std::vector<Job> OurJobs() {
    const Program capture{Bin("vcapture"), {"--streams", "1", "-"}};
    const std::vector<std::string> inject = {
        "--inject", "-", "--rate", "44100", "--bits", "16", "--channels", "2", "--streams", "1"};
    Job play{{bench::SelfPath(), {"--play", kTenth, "4"}}, capture};
    play.readyFile = true;
    play.stopReceiver = false;
    Job alsa = play;
    alsa.sender = {"/usr/bin/aplay", Concat({"-D", "virtual_playback"}, Concat(kAplay, {"-"}))};
    Job lead{{Bin("vcapture"), Concat(inject, {"--latency", "20"})},
             {bench::SelfPath(), {"--record", kFiftieth, "8"}}};
    lead.senderFirst = true;
    lead.readyFile = true;
    lead.awaitOutput = true;
    Job defaults = lead;
    defaults.sender.args = inject;
    defaults.receiver.args = {"--record", kTenth, "4"};
    return {play, alsa, lead, defaults};
}

// The same on a server: its null sink "bench_sink" (the default sink), played
// into, and its monitor, recorded: the source a program's audio is recorded
// from in both servers (PipeWire's virtual source is not linked to players).
std::vector<Job> PeerJobs(Server server) {
    std::vector<Job> jobs;
    auto job = [&](const Program& sender, const Program& receiver) {
        Job one{sender, receiver};
        one.awaitOutput = true;
        jobs.push_back(one);
    };
    const std::vector<std::string> raw(std::begin(kRaw), std::end(kRaw));
    const Program aplay{"/usr/bin/aplay", Concat({"-D", "pulse"}, Concat(kAplay, {"-"}))};
    if (server == Server::PipeWire) {
        auto cat = [&](const char* mode, const char* target, std::vector<std::string> more) {
            return Program{"/usr/bin/pw-cat",
                           Concat(Concat({mode, "--target", target}, more), Concat(raw, {"-"}))};
        };
        const std::vector<std::string> monitor = {"-P", "{ stream.capture.sink = true }"};
        job(cat("--playback", "bench_sink", {}), cat("--record", "bench_sink", monitor));
        job(aplay, cat("--record", "bench_sink", monitor));
        job(cat("--playback", "bench_sink", {"--latency", "20ms"}),
            cat("--record", "bench_sink", Concat(monitor, {"--latency", "20ms"})));
        job(cat("--playback", "bench_sink", {}), cat("--record", "bench_sink", monitor));
    } else {
        const std::vector<std::string> format = {"--rate=44100", "--channels=2", "--format=s16le"};
        auto cat = [&](const char* mode, const char* device, std::vector<std::string> more) {
            return Program{"/usr/bin/pacat",
                           Concat(Concat({mode, std::string("--device=") + device}, more), format)};
        };
        job(cat("--playback", "bench_sink", {}), cat("--record", "bench_sink.monitor", {}));
        job(aplay, cat("--record", "bench_sink.monitor", {}));
        job(cat("--playback", "bench_sink", {"--latency-msec=20"}),
            cat("--record", "bench_sink.monitor", {"--latency-msec=20"}));
        job(cat("--playback", "bench_sink", {}), cat("--record", "bench_sink.monitor", {}));
    }
    return jobs;
}

const char* const kJobNames[] = {"capture", "alsa", "inject, 20 ms", "inject, defaults"};
constexpr int kJobs = 4;

// Whether the server's own programs for the jobs are here; false with *why.
bool HasClients(Server server, std::string* why) {
    for (const char* program : {server == Server::PipeWire ? "/usr/bin/pw-cat" : "/usr/bin/pacat",
                                "/usr/bin/pactl", "/usr/bin/aplay"}) {
        if (access(program, X_OK) != 0) {
            *why = std::string(program) + " is not installed";
            return false;
        }
    }
    return true;
}

// Loads the server's null sink through its PulseAudio interface and makes it
// the default; false with *why, also where ALSA has no pulse device.
bool MakeDevices(std::string* why) {
    test_support::RunResult devices = test_support::Run("/usr/bin/aplay", {"-L"});
    if (("\n" + devices.out).find("\npulse\n") == std::string::npos) {
        *why = "ALSA has no pulse device (libasound2-plugins)";
        return false;
    }
    auto pactl = [&](const std::vector<std::string>& command) {
        test_support::RunResult done = test_support::Run("/usr/bin/pactl", command);
        *why = "pactl " + command[0] + " " + command[1] + ": " + done.err;
        return done.exitCode == 0;
    };
    if (!pactl({"load-module", "module-null-sink", "sink_name=bench_sink", "rate=44100",
                "channels=2", "format=s16le"}))
        return false;
    // PipeWire's sink comes a moment after the module.
    if (!desktop_test::WaitUntil(
            [&] {
                return pactl({"set-default-sink", "bench_sink"});
            },
            kStartMs))
        return false;
    return true;
}

// The machine: a real-time simulated card behind both virtual devices, the
// server registered for vcapture, the ALSA plugin for this run's "user".
void SetUpMachine(const bench::FreshRoot& root) {
    std::string home = root.File("home");
    mkdir(home.c_str(), 0700);
    mkdir((home + "/.config").c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    bench::RequirePrograms({"cardtool", "regserver", "regtool", "vcapture"});
    bench::SetUpVirtualDevices(root, "Speakers",
                               {"--speed", "1", "--sink", "discard", "--source", "silence"});
    bench::Run(root, "regserver", {"Tolvane.dll"});
    test_support::RunResult installed = test_support::Run(
        "/bin/bash", {INSTALL_SCRIPT, "--alsa-only", "--root", root.path(), "--build", BUILD_DIR});
    if (installed.exitCode != 0)
        bench::Die("cannot install the ALSA plugin: " + installed.err);
}

// Per job and side: the rounds' figures.
struct Figures {
    std::vector<double> cpu, p50, p99, arrived;
    std::vector<double> latencies; // every round's, for the printed percentiles
};

void Add(Figures* figures, const Outcome& outcome, double seconds) {
    const peers_bench::Arrival& arrival = outcome.arrival;
    figures->cpu.push_back(outcome.cpu / seconds * 1e3); // ms per second of audio
    figures->p50.push_back(bench::Percentile(arrival.latenciesMs, 0.5));
    figures->p99.push_back(bench::Percentile(arrival.latenciesMs, 0.99));
    figures->arrived.push_back(arrival.written ? double(arrival.arrived) / double(arrival.written)
                                               : 0);
    figures->latencies.insert(figures->latencies.end(), arrival.latenciesMs.begin(),
                              arrival.latenciesMs.end());
}

void PrintSide(const char* side, const Figures& f) {
    printf("    %-10s CPU %6.2f ms/s   latency p50 %7.1f  p99 %7.1f  max %7.1f ms   arrived "
           "%5.1f %% (worst round)\n",
           side, bench::Median(f.cpu), bench::Percentile(f.latencies, 0.5),
           bench::Percentile(f.latencies, 0.99), bench::Percentile(f.latencies, 1),
           f.arrived.empty() ? 0 : *std::min_element(f.arrived.begin(), f.arrived.end()) * 100);
}

// The rounds against one server, already running.
void Compare(const bench::FreshRoot& root, Server server, const SoundServer& session,
             const bench::Options& options, int seconds) {
    const std::vector<Job> ours = OurJobs(), theirs = PeerJobs(server);
    const std::vector<pid_t> daemons = session.Processes();
    Figures figures[kJobs][2];
    int shown = -1; // the round whose progress is on standard error
    bench::Interleave(options.rounds, 2 * kJobs, [&](int round, int side) {
        if (round != shown) {
            fprintf(stderr, "bench_peers: %s, round %d of %d\n", desktop_test::Name(server),
                    round + 1, options.rounds);
            shown = round;
        }
        int job = side / 2;
        bool mine = side % 2 == 0;
        std::string name = std::string(kJobNames[job]) + (mine ? ", ours" : ", theirs");
        Outcome outcome = RunJob(root, name, mine ? ours[size_t(job)] : theirs[size_t(job)],
                                 mine ? std::vector<pid_t>{} : daemons, seconds);
        if (options.verbose)
            printf("round %d %-24s CPU %7.1f ms, %zu markers, p50 %6.1f ms, p99 %6.1f ms, "
                   "%llu of %llu bytes\n",
                   round, name.c_str(), outcome.cpu * 1e3, outcome.arrival.latenciesMs.size(),
                   bench::Percentile(outcome.arrival.latenciesMs, 0.5),
                   bench::Percentile(outcome.arrival.latenciesMs, 0.99),
                   (unsigned long long)outcome.arrival.arrived,
                   (unsigned long long)outcome.arrival.written);
        Add(&figures[job][mine ? 0 : 1], outcome, seconds);
        return 0.0;
    });

    const char* peer = desktop_test::Name(server);
    printf("%s: %d rounds of %d s, 44.1 kHz 16-bit stereo (CPU of every process of the job "
           "per second of audio; latency from the write to the receipt, all rounds)\n",
           peer, options.rounds, seconds);
    bench::RatioReport report(std::string("ours / ") + peer);
    bool pipeWire = server == Server::PipeWire;
    for (int job = 0; job < kJobs; ++job) {
        const Figures& mine = figures[job][0];
        const Figures& other = figures[job][1];
        printf("  %s\n", kJobNames[job]);
        PrintSide("ours", mine);
        PrintSide(peer, other);
        std::string what = kJobNames[job];
        report.Add(what + ", CPU", bench::Ratios(mine.cpu, other.cpu),
                   job == 1 && pipeWire ? 0.5 : 0);
        report.Add(what + ", latency p50", bench::Ratios(mine.p50, other.p50));
        report.Add(what + ", latency p99", bench::Ratios(mine.p99, other.p99),
                   job == 3 && pipeWire ? 1.0 : 0);
        report.Add(what + ", bytes arrived", bench::Ratios(mine.arrived, other.arrived));
    }
    std::vector<double> buffers;
    for (double p99 : figures[2][0].p99)
        buffers.push_back(p99 / 20);
    report.Add("inject, 20 ms, ours p99 / the 20 ms buffer", buffers, 2.0);
    report.Print();
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && (!strcmp(argv[1], "--play") || !strcmp(argv[1], "--record"))) {
        unsigned long bytes = strtoul(argv[2], nullptr, 10),
                      buffers = strtoul(argv[3], nullptr, 10);
        return !strcmp(argv[1], "--play") ? peers_bench::PlayStandardInput(bytes, buffers)
                                          : peers_bench::RecordStandardOutput(bytes, buffers);
    }
    int seconds = 10;
    bench::Options options{3, false, {{"--seconds", &seconds, 1, 600}}};
    int parsed = bench::ParseOptions(argc, argv, kUsage, &options);
    if (parsed >= 0)
        return parsed;
    bench::FreshRoot root;    // before any platform call or child
    signal(SIGPIPE, SIG_IGN); // a program that ended early fails the job with its messages
    SetUpMachine(root);
    int compared = 0;
    for (Server server : {Server::PipeWire, Server::PulseAudio}) {
        std::string why;
        unsetenv("DBUS_SESSION_BUS_ADDRESS"); // the bus of the server before
        g_session = HasClients(server, &why)
                        ? SoundServer::Start(server, &why, desktop_test::Periods::Defaults)
                        : nullptr;
        if (g_session && !MakeDevices(&why))
            g_session.reset();
        if (!g_session) {
            printf("%s: skipped: %s\n", desktop_test::Name(server), why.c_str());
            continue;
        }
        Compare(root, server, *g_session, options, seconds);
        g_session.reset();
        ++compared;
    }
    if (!compared)
        printf("bench_peers: no sound server to compare with\n");
    return 0;
}
