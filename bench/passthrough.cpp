// The pass-through overhead of "Virtual Device Playback": the CPU time of a
// player that plays a WAV file through the virtual device, with no host and
// with a host capturing in a process of its own, against the same file played
// straight to the card the virtual device plays on; and, as a fourth side,
// with a host that never watches its channel between close wake-ups
// (channelhost --no-watch), which shows what the adaptive watch saves. The
// goals with a host are on the total (player, card and host), so cost moved
// from one process to another counts as what it is.
//
// The player is this process, with the wave tools' own player code (their WAV
// reader, device choice, function callback and buffer loop, as waveplay uses
// them), so process start and exit stay out of the compared time: it is the
// process's CPU time (every thread: the player's, the card's) from the open to
// the close. The host is channelhost; its own CPU time (from /proc, in
// nanoseconds) is counted from its being connected to the stream's close, and
// shown beside the player's. Its stream is the first of two: after the timed
// one, a short untimed stream lets it end as a host ends.
//
// Two pacings: the card at speed 0 (as fast as possible, where some signals
// need no wake-up because the host is still busy) and at real time (where
// the host sleeps between buffers and every signal wakes it). In each pacing
// the four configurations run in interleaved rounds; ratios are medians of
// the rounds' own ratios. The host's bytes are reported for its worst round,
// since a host that was overrun in a few rounds must not hide behind the
// median.
//
// Everything happens in a fresh platform root, set up with the project's own
// tools (support/tools.h).
#include "support/fresh_root.h"
#include "support/rounds.h"
#include "support/tools.h"

#include <morlenk/device_names.h>
#include <support/wave_images.h>
#include <tools/buffer_loop.h>
#include <tools/devices.h>
#include <tools/notifier.h>
#include <tools/wav_reader.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 44100;
constexpr int kFrameBytes = 4; // 16-bit stereo
constexpr unsigned kBuffers = 4;
constexpr DWORD kBufferSize = 17640; // a tenth of a second
constexpr const char* kStraight = "Speakers";
constexpr const char* kVirtual = morlenk::kPlaybackDeviceName;

pid_t g_host = 0; // a host that is running, ended if the run fails

[[noreturn]] void Die(const std::string& why) {
    if (g_host > 0)
        kill(g_host, SIGKILL);
    bench::Die(why);
}

using bench::Finish;
using bench::Start;

// A 440 Hz tone as a canonical 16-bit stereo PCM WAV file.
void WriteWave(const std::string& path, int seconds) {
    const uint32_t frames = uint32_t(seconds) * kRate;
    std::vector<int16_t> samples(size_t(frames) * 2);
    for (uint32_t n = 0; n < frames; ++n)
        samples[2 * n] = samples[2 * n + 1] =
            int16_t(std::lround(16383 * std::sin(2 * M_PI * 440 * double(n) / kRate)));
    using namespace wave_images;
    std::string data(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    std::ofstream out(path, std::ios::binary);
    out << Riff(Fmt(Format(WAVE_FORMAT_PCM, 2, kRate, 16)) + Chunk("data", data));
    if (!out)
        Die("cannot write " + path);
}

double ProcessCpu() {
    timespec at{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &at);
    return double(at.tv_sec) + double(at.tv_nsec) / 1e9;
}

// Plays the file on the device as waveplay --callback function does; the
// process's CPU seconds from the open to the close.
double Play(const char* device, const std::string& path) {
    using namespace tools;
    std::string why;
    tools::WavReader file;
    if (!file.Open(path, &why))
        Die(why);
    UINT id = WAVE_MAPPER;
    if (!ChooseDevice(Direction::Out, device, &id, &why))
        Die(why);
    Notifier notifier;
    if (!notifier.Setup(Notifier::Kind::Function, &why))
        Die(why);
    WAVEFORMATEX format = file.format();
    double start = ProcessCpu();
    HWAVEOUT wave = nullptr;
    MMRESULT result = waveOutOpen(&wave, id, &format, notifier.Callback(), notifier.Instance(),
                                  notifier.OpenFlags());
    if (result != MMSYSERR_NOERROR)
        Die(std::string("cannot open ") + device + ": " + ResultText(result));
    WaveStreamCalls calls = WaveOutCalls(wave);
    BufferWork work{
        [&](WAVEHDR* h) {
            h->dwBufferLength = file.Read(h->lpData, h->dwBufferLength);
            return h->dwBufferLength > 0;
        },
        [](const WAVEHDR&) { return true; },
        [](DWORD) {},
    };
    result = RunBuffers(calls, work, notifier, kBufferSize, kBuffers);
    MMRESULT closed = waveOutClose(wave);
    double cpu = ProcessCpu() - start;
    if (result != MMSYSERR_NOERROR || closed != MMSYSERR_NOERROR)
        Die(std::string("playing on ") + device +
            " failed: " + ResultText(result ? result : closed));
    return cpu;
}

// The CPU seconds of every thread of a process so far, from the scheduler's
// own nanosecond count; negative when the process is gone.
double ThreadsCpu(pid_t pid) {
    double total = 0;
    std::error_code error;
    fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (in >> ns)
            total += double(ns) / 1e9;
    }
    return error ? -1 : total;
}

// One stream with a capturing host.
struct HostedPlay {
    double player = 0;
    double host = 0;              // the host's CPU seconds over the stream
    unsigned long long bytes = 0; // that the host captured
};

void AwaitFile(const fs::path& file, pid_t host, const std::string& what,
               const std::string& containing = "") {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(file) ||
           (!containing.empty() && bench::ReadText(file).find(containing) == std::string::npos)) {
        if (waitpid(host, nullptr, WNOHANG) == host) {
            g_host = 0;
            Die("channelhost ended before " + what);
        }
        if (std::chrono::steady_clock::now() > deadline)
            Die("channelhost was not " + what + " within 30 s");
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

HostedPlay PlayWithHost(const bench::FreshRoot& root, const std::string& wave,
                        const std::string& tiny, bool watching) {
    static int number = 0;
    fs::path ready = root.File("ready." + std::to_string(++number));
    fs::path report = root.File("host.out");
    std::vector<std::string> args{"capture", "/dev/null",    "--streams",    "2",
                                  "--ready", ready.string(), "--timeout-ms", "30000"};
    if (!watching)
        args.push_back("--no-watch");
    pid_t host = g_host = Start("channelhost", args, report.string());
    AwaitFile(ready, host, "ready");
    HostedPlay run;
    double before = ThreadsCpu(host);
    run.player = Play(kVirtual, wave);
    AwaitFile(report, host, "told of the stream's close", "stream closed: ");
    run.host = ThreadsCpu(host) - before;
    std::string text = bench::ReadText(report);
    size_t at = text.find("stream closed: ");
    run.bytes = strtoull(text.c_str() + at + strlen("stream closed: "), nullptr, 10);
    Play(kVirtual, tiny); // the host's second stream, after which it ends
    g_host = 0;           // Finish dies on a failed host, which has then ended anyway
    Finish(host, "channelhost");
    if (before < 0 || run.host < 0)
        Die("cannot read channelhost's CPU time from /proc");
    return run;
}

struct Pacing {
    const char* name;
    const char* speed; // the card's
    int seconds;       // of sound per stream
    int rounds;
};

void Measure(const bench::FreshRoot& root, const std::string& card, const Pacing& pacing,
             bool verbose, bench::RatioReport& report) {
    bench::Run(root, "cardtool", {"set", card, "--speed", pacing.speed});
    std::string wave = root.File(std::string("tone-") + pacing.speed + ".wav");
    std::string tiny = root.File("tiny.wav");
    WriteWave(wave, pacing.seconds);
    if (!fs::exists(tiny))
        WriteWave(tiny, 0);

    // One untimed run of each first: files cached, the driver loaded, the
    // registry's database in shape.
    Play(kStraight, wave);
    Play(kVirtual, wave);
    PlayWithHost(root, wave, tiny, true);
    PlayWithHost(root, wave, tiny, false);

    std::vector<HostedPlay> hosted(size_t(pacing.rounds)), sleeper(size_t(pacing.rounds));
    auto cpu = bench::Interleave(pacing.rounds, 4, [&](int round, int side) {
        switch (side) {
        case 0:
            return Play(kStraight, wave);
        case 1:
            return Play(kVirtual, wave);
        case 2:
            hosted[size_t(round)] = PlayWithHost(root, wave, tiny, true);
            return hosted[size_t(round)].player;
        default:
            sleeper[size_t(round)] = PlayWithHost(root, wave, tiny, false);
            return sleeper[size_t(round)].player;
        }
    });
    std::vector<double> hostCpu, withHost, bytes, sleeperCpu, sleeperTotal;
    const double played = double(pacing.seconds) * kRate * kFrameBytes;
    for (const HostedPlay& run : hosted) {
        hostCpu.push_back(run.host);
        withHost.push_back(run.player + run.host);
        bytes.push_back(double(run.bytes) / played);
    }
    for (const HostedPlay& run : sleeper) {
        sleeperCpu.push_back(run.host);
        sleeperTotal.push_back(run.player + run.host);
        bytes.push_back(double(run.bytes) / played);
    }
    if (verbose)
        for (int round = 0; round < pacing.rounds; ++round)
            printf("  %s round %2d: (a) %6.1f  (b) %6.1f  (c) %6.1f + host %5.1f  (d) %6.1f + "
                   "host %5.1f ms; the hosts got %.1f %% and %.1f %%\n",
                   pacing.name, round, cpu[0][size_t(round)] * 1e3, cpu[1][size_t(round)] * 1e3,
                   cpu[2][size_t(round)] * 1e3, hostCpu[size_t(round)] * 1e3,
                   cpu[3][size_t(round)] * 1e3, sleeperCpu[size_t(round)] * 1e3,
                   bytes[size_t(round)] * 100, bytes[size_t(pacing.rounds + round)] * 100);

    char line[256];
    snprintf(line, sizeof line,
             "%s, %d s of 44.1 kHz 16-bit stereo per stream, %d rounds; player CPU medians: "
             "(a) straight %.1f ms, (b) virtual %.1f ms, (c) virtual with a host %.1f ms + "
             "the host's %.1f ms, (d) with a host that never watches %.1f ms + %.1f ms",
             pacing.name, pacing.seconds, pacing.rounds, bench::Median(cpu[0]) * 1e3,
             bench::Median(cpu[1]) * 1e3, bench::Median(cpu[2]) * 1e3, bench::Median(hostCpu) * 1e3,
             bench::Median(cpu[3]) * 1e3, bench::Median(sleeperCpu) * 1e3);
    report.Note(line);
    std::string at = std::string(", ") + pacing.name;
    // The goals are on what the machine spends, player, card and host
    // together: a host that watches moves cost out of the player, which the
    // player's figure alone would count as a saving.
    report.Add("b/a: player, no host" + at, bench::Ratios(cpu[1], cpu[0]), 1.05);
    report.Add("c/a: player alone, with a host" + at, bench::Ratios(cpu[2], cpu[0]));
    report.Add("c/a: player, card and host together" + at, bench::Ratios(withHost, cpu[0]), 1.5);
    report.Add("c/d: all together, watching host / host that never watches" + at,
               bench::Ratios(withHost, sleeperTotal), 1.05);
    if (std::string(pacing.speed) == "1") {
        std::vector<double> share;
        for (double host : hostCpu)
            share.push_back(host / pacing.seconds * 100);
        report.Add("the host's CPU, % of one core" + at, share, 1.0);
    }
    snprintf(line, sizeof line, "the hosts received %.2f %% of the bytes in their worst round%s",
             *std::min_element(bytes.begin(), bytes.end()) * 100, at.c_str());
    report.Note(line);
}

const char* const kUsage =
    "usage: bench_passthrough [--rounds N] [--verbose]\n"
    "A player's CPU time through \"Virtual Device Playback\", with no host and with a\n"
    "capturing host, against straight to the card, at speed 0 and at real time. Goals\n"
    "with a host on player, card and host together: at most 1.5 times straight, and a\n"
    "watching host no dearer in total than one that never watches (1.05).\n"
    "  --rounds N  rounds at speed 0 (default 15; at real time half as many, at least 3)\n"
    "  --verbose   also print every round's times\n";

} // namespace

int main(int argc, char** argv) {
    bench::Options options{15};
    if (int code = bench::ParseOptions(argc, argv, kUsage, &options); code >= 0)
        return code;
    bench::RequirePrograms({"cardtool", "regtool", "channelhost"});
    bench::FreshRoot root;
    std::string card = bench::SetUpVirtualPlayback(root, kStraight);
    bench::RatioReport report("bench_passthrough: player CPU through \"Virtual Device Playback\" "
                              "/ straight to the card");
    Measure(root, card, {"speed 0", "0", 60, options.rounds}, options.verbose, report);
    Measure(root, card, {"real time", "1", 4, std::max(3, options.rounds / 2)}, options.verbose,
            report);
    report.Print();
    return 0;
}
