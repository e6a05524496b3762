// The ALSA plugin's added latency: from an ALSA program's write of one period
// into an idle "Virtual Device Playback" to the wake-up of a host that gets
// those bytes, against a futex one-way wake between the same two processes
// in the same run. The writer is a child process (an ALSA program like
// aplay); this process is the host (the channel host library, as channelhost
// runs it). Each sample writes one period of 10 ms whose bytes carry the
// sample's number, after the host got the previous one, so the stream is idle
// at every write. The host gets a buffer once the card has played it, so the
// write-to-wake time holds the period's own 10 ms; the figures show it with
// and without them. The goal is p99 within 3 times the futex wake's p99.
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

constexpr int kMaxSamples = 2000;
constexpr unsigned kRate = 44100;
constexpr snd_pcm_uframes_t kPeriod = kRate / 100; // 10 ms

// Shared between the writer and the host across fork(). The writer owns
// written[], the host woke[]; `turn` says which sample may be written next.
struct Shared {
    std::atomic<uint32_t> turn;
    std::atomic<uint32_t> futexWord;
    std::atomic<int> failed;
    int64_t written[kMaxSamples]; // ns, steady clock
    int64_t woke[kMaxSamples];
    int64_t futexSent[kMaxSamples];
    int64_t futexWoke[kMaxSamples];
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

// The child: an ALSA program writing one tagged period per turn, then the
// futex side of the comparison.
int Writer(Shared* shared, int samples) {
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "virtual_playback", SND_PCM_STREAM_PLAYBACK, 0) < 0 ||
        snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, kRate, 0,
                           40000) < 0) {
        shared->failed = 1;
        return 1;
    }
    // A start threshold of one period: each write starts the stream at once.
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_sw_params_current(pcm, sw);
    snd_pcm_sw_params_set_start_threshold(pcm, sw, kPeriod);
    snd_pcm_sw_params(pcm, sw);
    std::vector<unsigned char> period(kPeriod * 4);
    for (int i = 0; i < samples; ++i) {
        while (shared->turn.load() != uint32_t(i))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::memset(period.data(), 1 + i % 250, period.size());
        if (snd_pcm_avail_update(pcm) == -EPIPE) // ran dry since the last sample
            snd_pcm_prepare(pcm);
        shared->written[i] = Now();
        snd_pcm_sframes_t wrote = snd_pcm_writei(pcm, period.data(), kPeriod);
        if (wrote == -EPIPE) {
            snd_pcm_prepare(pcm);
            shared->written[i] = Now();
            wrote = snd_pcm_writei(pcm, period.data(), kPeriod);
        }
        if (wrote != snd_pcm_sframes_t(kPeriod)) {
            shared->failed = 1;
            return 1;
        }
    }
    snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
    for (int i = 0; i < samples; ++i) {
        while (shared->turn.load() != uint32_t(samples + i))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(std::chrono::microseconds(500)); // the host is asleep
        shared->futexSent[i] = Now();
        shared->futexWord.fetch_add(1);
        Futex(&shared->futexWord, FUTEX_WAKE, 1);
    }
    return 0;
}

void Print(const char* what, std::vector<double> ms) {
    using bench::Percentile;
    printf("  %-44s p50 %8.3f ms   p99 %8.3f ms\n", what, Percentile(ms, 0.5),
           Percentile(ms, 0.99));
}

} // namespace

int main(int argc, char** argv) {
    int samples = 200;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--samples") && i + 1 < argc && atoi(argv[i + 1]) > 0 &&
            atoi(argv[i + 1]) <= kMaxSamples) {
            samples = atoi(argv[++i]);
        } else {
            bool help = !strcmp(argv[i], "--help");
            fprintf(help ? stdout : stderr,
                    "usage: bench_alsa_latency [--samples N]   "
                    "(default 200, at most %d)\n",
                    kMaxSamples);
            return help ? 0 : 2;
        }
    }
    using namespace alsa_bench;
    MakeMachine("bench_alsa_latency");
    void* memory =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        Die("no shared memory");
    auto* shared = new (memory) Shared{};
    shared->turn = uint32_t(-1); // the writer waits until the host is connected

    // Fork before this process touches the platform: the child starts afresh.
    pid_t child = fork();
    if (child == 0)
        _exit(Writer(shared, samples));

    channel_host::Host host;
    if (!host.ConnectCapture())
        Die(std::string("the host cannot connect: ") + host.error());
    channel_host::CaptureSink sink;
    int next = 0;
    sink.data = [&](const uint8_t* data, uint32_t size) {
        int64_t now = Now();
        // Bytes of the sample waited for are tagged 1 + n % 250; silence is 0.
        if (next < samples && size > 0 && data[size - 1] == 1 + next % 250) {
            shared->woke[next] = now;
            shared->turn = uint32_t(++next);
        }
    };
    std::thread run([&] { host.RunCapture(sink, 1, 10000); });
    shared->turn = 0;
    while (next < samples && !shared->failed) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            Die("the writer ended early (status " + std::to_string(status) + ")");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (shared->failed)
        Die("the writer could not play into virtual_playback");
    run.join();

    // The futex one-way wake between the same two processes.
    for (int i = 0; i < samples; ++i) {
        uint32_t seen = shared->futexWord.load();
        shared->turn = uint32_t(samples + i);
        AwaitChange(shared->futexWord, seen);
        shared->futexWoke[i] = Now();
    }
    int status = 0;
    waitpid(child, &status, 0);

    std::vector<double> raw, added, futex;
    for (int i = 0; i < samples; ++i) {
        double ms = double(shared->woke[i] - shared->written[i]) / 1e6;
        raw.push_back(ms);
        added.push_back(ms - 10.0);
        futex.push_back(double(shared->futexWoke[i] - shared->futexSent[i]) / 1e6);
    }
    printf("%d samples, one period of 10 ms (44.1 kHz 16-bit stereo) into an idle stream:\n",
           samples);
    Print("write to the host's wake-up", raw);
    Print("the same less the period's own 10 ms", added);
    Print("futex one-way wake, same two processes", futex);
    double futex99 = bench::Percentile(futex, 0.99);
    bench::RatioReport report("bench_alsa_latency: p99 / the futex's p99");
    report.Add("write to the host's wake-up", {bench::Percentile(raw, 0.99) / futex99});
    report.Add("the same less the period", {bench::Percentile(added, 0.99) / futex99}, 3);
    report.Print();
    RemoveMachine();
    return 0;
}
