// The player-to-host hop: the wall-clock time from a program's waveOutWrite
// of one buffer on "Virtual Device Playback" to a host thread, asleep on the
// out channel's event, being woken with the buffer's bytes, against a bare
// one-way futex wake (a thread asleep on a fair futex event, woken by a set),
// measured in the same run in interleaved rounds. Each write finds the card
// idle (speed 0, one period per buffer, 2 ms between buffers: longer than the
// host's adaptive watch ever waits), as a program's first buffer or one after
// an underrun does. Prints the medians and the p99 of each round, and as the
// ratio the median of the rounds' p99 ratios; the goal is at most 1.5. The
// woken thread stamps the time and answers through a futex, so the measuring
// thread sleeps meanwhile and never holds a CPU that the woken threads need.
#include "support/fair_futex.h"
#include "support/fresh_root.h"
#include "support/rounds.h"
#include "support/tools.h"
#include "support/wave_images.h"

#include <channelhost/channel_host.h>
#include <morlenk/device_names.h>
#include <tools/devices.h>

#include <platform/wave.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr DWORD kBytes = 1764; // one period: 10 ms of 44.1 kHz 16-bit stereo
constexpr auto kGap = std::chrono::milliseconds(2);

double Now() {
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    return double(at.tv_sec) * 1e9 + double(at.tv_nsec);
}

// p-th quantile (0..1) of the values.
// The reference: a thread asleep on a fair futex event, stamping each wake-up.
class StampingSleeper {
public:
    double Wake() {
        woken_.store(0);
        double start = Now();
        sleeper_.Wake();
        answer_.Wait();
        return woken_.load() - start;
    }

private:
    std::atomic<double> woken_{0};
    bench::FairFutexEvent answer_;
    bench::FutexSleeper sleeper_{[this] {
        woken_.store(Now());
        answer_.Set();
    }};
};

// A host thread of this process capturing the out channel, stamping the
// arrival of each buffer's bytes.
class StampingHost {
public:
    StampingHost() {
        if (!host_.ConnectCapture())
            bench::Die(std::string("the host cannot connect: ") + host_.error());
        sink_.data = [this](const uint8_t*, uint32_t) {
            if (arrived_.load() == 0) {
                arrived_.store(Now());
                answer_.Set();
            }
        };
        thread_ = std::thread([this] { host_.RunCapture(sink_, 1, INFINITE); });
    }
    ~StampingHost() {
        host_.Stop();
        thread_.join();
    }
    StampingHost(const StampingHost&) = delete;
    StampingHost& operator=(const StampingHost&) = delete;

    void Expect() { arrived_.store(0); }
    double Await() {
        answer_.Wait();
        return arrived_.load();
    }

private:
    channel_host::Host host_;
    channel_host::CaptureSink sink_;
    std::atomic<double> arrived_{0};
    bench::FairFutexEvent answer_;
    std::thread thread_;
};

class Player {
public:
    Player() : data_(kBytes) {
        UINT id = 0;
        std::string why;
        if (!tools::ChooseDevice(tools::Direction::Out, morlenk::kPlaybackDeviceName, &id, &why))
            bench::Die(why);
        WAVEFORMATEX format = wave_images::Pcm(2, 44100, 16);
        if (waveOutOpen(&wave_, id, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR)
            bench::Die("cannot open \"Virtual Device Playback\"");
        header_.lpData = reinterpret_cast<LPSTR>(data_.data());
        header_.dwBufferLength = kBytes;
        waveOutPrepareHeader(wave_, &header_, sizeof header_);
    }
    ~Player() {
        AwaitDone();
        waveOutUnprepareHeader(wave_, &header_, sizeof header_);
        waveOutClose(wave_);
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    void Write() {
        if (waveOutWrite(wave_, &header_, sizeof header_) != MMSYSERR_NOERROR)
            bench::Die("waveOutWrite failed");
    }
    void AwaitDone() {
        while (!(std::atomic_ref<DWORD>(header_.dwFlags).load() & WHDR_DONE) &&
               (std::atomic_ref<DWORD>(header_.dwFlags).load() & WHDR_INQUEUE)) {
        }
    }

private:
    std::vector<uint8_t> data_;
    HWAVEOUT wave_ = nullptr;
    WAVEHDR header_{};
};

const char* const kUsage =
    "usage: bench_hop [--rounds N] [--verbose]\n"
    "waveOutWrite on \"Virtual Device Playback\" to a sleeping host woken, against a\n"
    "bare futex wake, in interleaved rounds of 300 each.\n"
    "  --rounds N  rounds (default 9)\n"
    "  --verbose   also print every round's medians and p99\n";

} // namespace

int main(int argc, char** argv) {
    bench::Options options{9};
    if (int code = bench::ParseOptions(argc, argv, kUsage, &options); code >= 0)
        return code;
    bench::RequirePrograms({"cardtool", "regtool"});
    bench::FreshRoot root;
    bench::SetUpVirtualPlayback(root, "Speakers");

    StampingSleeper sleeper;
    StampingHost host;
    Player player;
    constexpr int kSamples = 300;
    std::vector<std::vector<double>> p50(2), p99(2);
    auto sample = [&](int side) {
        std::this_thread::sleep_for(kGap);
        if (side == 0)
            return sleeper.Wake();
        host.Expect();
        double start = Now();
        player.Write();
        double took = host.Await() - start;
        player.AwaitDone();
        return took;
    };
    for (int warm = 0; warm < 50; ++warm) {
        sample(0);
        sample(1);
    }
    bench::Interleave(options.rounds, 2, [&](int round, int side) {
        std::vector<double> times;
        for (int i = 0; i < kSamples; ++i)
            times.push_back(sample(side));
        p50[size_t(side)].push_back(bench::Percentile(times, 0.5));
        p99[size_t(side)].push_back(bench::Percentile(times, 0.99));
        if (options.verbose)
            printf("  round %d, %s: median %.1f us, p99 %.1f us\n", round,
                   side ? "waveOutWrite to host" : "futex wake", p50[size_t(side)].back() / 1e3,
                   p99[size_t(side)].back() / 1e3);
        return 0.0;
    });
    bench::RatioReport report("bench_hop: waveOutWrite to the host woken / a bare futex wake");
    report.Add("p99", bench::Ratios(p99[1], p99[0]), 1.5);
    report.Add("median", bench::Ratios(p50[1], p50[0]));
    char line[160];
    snprintf(line, sizeof line,
             "medians of the rounds: futex wake %.1f us (p99 %.1f), waveOutWrite to host %.1f us "
             "(p99 %.1f)",
             bench::Median(p50[0]) / 1e3, bench::Median(p99[0]) / 1e3, bench::Median(p50[1]) / 1e3,
             bench::Median(p99[1]) / 1e3);
    report.Note(line);
    report.Print();
    return 0;
}
