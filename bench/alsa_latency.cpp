// The ALSA plugin's added latency: from an ALSA program's write of one period
// into an idle "Virtual Device Playback" to the wake-up of a host that gets
// those bytes, against a futex one-way wake between the same two processes
// in the same run. The writer is a child process (an ALSA program like
// aplay); this process is the host (the channel host library, as channelhost
// runs it). Each sample writes one period of 10 ms whose bytes carry the
// sample's number, after the host got the previous one, so the stream is idle
// at every write. The host gets a buffer once the card has played it, so the
// write-to-wake time holds the period's own 10 ms; the figures show it with
// and without them. The two sides run in interleaved rounds, a block of
// samples of each a round, in a turning order; a ratio is the median of the
// rounds' own. The goal is p99 within 3 times the futex wake's p99.
#include "alsa_machine.h"
#include "support/rounds.h"
#include <channelhost/channel_host.h>

#include <alsa/asoundlib.h>

#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr unsigned kRate = 44100;
constexpr snd_pcm_uframes_t kPeriod = kRate / 100; // 10 ms

const char* const kUsage =
    "usage: bench_alsa_latency [--rounds N] [--samples N] [--verbose]\n"
    "An ALSA program's write of one 10 ms period into an idle \"Virtual Device Playback\"\n"
    "to the host's wake-up, against a futex one-way wake between the same two\n"
    "processes, in N interleaved rounds (default 15) of N samples of each (default 100).\n"
    "Goal: p99 less the period within 3 times the futex's p99.\n";

// What the host asks the writer (a child across fork()) to do next.
enum Kind : uint32_t { kWrite, kWake, kQuit };

// Shared between the writer and the host. The host sets `kind` and then
// advances `step`; the writer does it once per step and notes when.
struct Shared {
    std::atomic<uint32_t> step;
    std::atomic<uint32_t> kind;
    std::atomic<uint32_t> tag; // the bytes of the period to write
    std::atomic<uint32_t> futexWord;
    std::atomic<int> failed;
    std::atomic<int64_t> sent; // ns, steady clock
};

int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long Futex(std::atomic<uint32_t>* word, int op, uint32_t value) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, nullptr, nullptr, 0);
}

// Waits until `word` is no longer `seen`.
void AwaitChange(std::atomic<uint32_t>& word, uint32_t seen) {
    while (word.load() == seen)
        Futex(&word, FUTEX_WAIT, seen);
}

snd_pcm_t* OpenPlayback() {
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "virtual_playback", SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return nullptr;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, kRate, 0,
                           40000) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    // A start threshold of one period: each write starts the stream at once.
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_sw_params_current(pcm, sw);
    snd_pcm_sw_params_set_start_threshold(pcm, sw, kPeriod);
    snd_pcm_sw_params(pcm, sw);
    return pcm;
}

// One tagged period into the idle stream; false when ALSA refuses it.
bool WritePeriod(snd_pcm_t* pcm, Shared* shared, std::vector<unsigned char>& period) {
    std::memset(period.data(), int(shared->tag.load()), period.size());
    if (snd_pcm_avail_update(pcm) == -EPIPE) // ran dry since the last sample
        snd_pcm_prepare(pcm);
    shared->sent = Now();
    snd_pcm_sframes_t wrote = snd_pcm_writei(pcm, period.data(), kPeriod);
    if (wrote == -EPIPE) {
        snd_pcm_prepare(pcm);
        shared->sent = Now();
        wrote = snd_pcm_writei(pcm, period.data(), kPeriod);
    }
    return wrote == snd_pcm_sframes_t(kPeriod);
}

// The child: an ALSA program writing one tagged period when asked, or the
// futex side's waker (after half a millisecond, so the host is asleep).
int Writer(Shared* shared) {
    snd_pcm_t* pcm = OpenPlayback();
    if (!pcm) {
        shared->failed = 1;
        return 1;
    }
    std::vector<unsigned char> period(kPeriod * 4);
    for (uint32_t done = 0;;) {
        while (shared->step.load() == done)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        done = shared->step.load();
        uint32_t kind = shared->kind.load();
        if (kind == kQuit)
            break;
        if (kind == kWrite) {
            if (!WritePeriod(pcm, shared, period)) {
                shared->failed = 1;
                return 1;
            }
            continue;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        shared->sent = Now();
        shared->futexWord.fetch_add(1);
        Futex(&shared->futexWord, FUTEX_WAKE, 1);
    }
    snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
    return 0;
}

void Print(const char* what, std::vector<double> ms) {
    using bench::Percentile;
    printf("  %-44s p50 %8.3f ms   p99 %8.3f ms\n", what, Percentile(ms, 0.5),
           Percentile(ms, 0.99));
}

} // namespace

int main(int argc, char** argv) {
    int samples = 100;
    bench::Options options{15, false, {{"--samples", &samples, 1, 100000}}};
    int parsed = bench::ParseOptions(argc, argv, kUsage, &options);
    if (parsed >= 0)
        return parsed;
    using namespace alsa_bench;
    MakeMachine("bench_alsa_latency");
    void* memory =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        Die("no shared memory");
    auto* shared = new (memory) Shared{};

    // Fork before this process touches the platform: the child starts afresh.
    pid_t child = fork();
    if (child == 0)
        _exit(Writer(shared));

    channel_host::Host host;
    if (!host.ConnectCapture())
        Die(std::string("the host cannot connect: ") + host.error());
    channel_host::CaptureSink sink;
    // The tag of the period waited for (0: none; silence is 0), and when the
    // host got its bytes.
    std::atomic<uint32_t> awaited{0};
    std::atomic<int64_t> woke{0};
    sink.data = [&](const uint8_t* data, uint32_t size) {
        int64_t now = Now();
        uint32_t tag = awaited.load();
        if (tag != 0 && size > 0 && data[size - 1] == tag) {
            woke = now;
            awaited = 0;
        }
    };
    // One stream for the whole run: the writer keeps its device open.
    std::thread run([&] { host.RunCapture(sink, 1, 10000); });

    auto ask = [&](Kind kind) {
        shared->kind = kind;
        shared->step.fetch_add(1);
    };
    uint32_t written = 0; // periods so far, for their tags
    auto alsaSample = [&]() -> double {
        uint32_t tag = 1 + written++ % 250;
        shared->tag = tag;
        awaited = tag;
        ask(kWrite);
        while (awaited.load() != 0) {
            int status = 0;
            if (shared->failed)
                Die("the writer could not play into virtual_playback");
            if (waitpid(child, &status, WNOHANG) == child)
                Die("the writer ended early (status " + std::to_string(status) + ")");
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return double(woke.load() - shared->sent.load()) / 1e6;
    };
    auto futexSample = [&]() -> double {
        uint32_t seen = shared->futexWord.load();
        ask(kWake);
        AwaitChange(shared->futexWord, seen);
        return double(Now() - shared->sent.load()) / 1e6;
    };

    // Every sample of each side, and each round's p99: [side][round].
    std::vector<double> all[2];
    std::vector<std::vector<double>> p99 =
        bench::Interleave(options.rounds, 2, [&](int round, int side) {
            std::vector<double> block;
            for (int i = 0; i < samples; ++i)
                block.push_back(side == 0 ? alsaSample() : futexSample());
            if (options.verbose)
                printf("round %d %s: p50 %.3f ms, p99 %.3f ms\n", round,
                       side == 0 ? "write to wake-up" : "futex", bench::Percentile(block, 0.5),
                       bench::Percentile(block, 0.99));
            all[side].insert(all[side].end(), block.begin(), block.end());
            return bench::Percentile(block, 0.99);
        });
    ask(kQuit);
    int status = 0;
    waitpid(child, &status, 0);
    run.join();
    std::vector<double> added, addedP99;
    for (double ms : all[0])
        added.push_back(ms - 10.0);
    for (double ms : p99[0])
        addedP99.push_back(ms - 10.0);

    printf("%d rounds of %d samples, one period of 10 ms (44.1 kHz 16-bit stereo) into an "
           "idle stream:\n",
           options.rounds, samples);
    Print("write to the host's wake-up", all[0]);
    Print("the same less the period's own 10 ms", added);
    Print("futex one-way wake, same two processes", all[1]);
    bench::RatioReport report("bench_alsa_latency: p99 / the futex's p99");
    report.Add("write to the host's wake-up", bench::Ratios(p99[0], p99[1]));
    report.Add("the same less the period", bench::Ratios(addedP99, p99[1]), 3);
    report.Print();
    RemoveMachine();
    return 0;
}
