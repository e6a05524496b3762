// The cost of the driver's copies into and out of the exchange area, side by
// side with plain memcpy calls that move the same bytes to and from the same
// ring positions, for buffers of 64 B to 128 KiB (the fixed cost of a call
// shows at the small sizes, the copy at the large ones):
//
// - adding a played buffer, and taking recorded data in replace and in mix
//   mode, with a host connected that is busy (no wake-up needed); goal: at
//   most 1.2 times the plain copy from 1 KiB, at most 2 at 64 B;
// - the same with a host thread asleep on the channel's event, as a host at
//   real time is for nearly every buffer, against the plain copy followed by
//   the wake-up of a thread asleep on a fair futex event; goal: at most 1.2.
//
// The rings are 128 KiB (a 96 kHz 16-bit stereo stream for recording, whose
// half second is more than the ring holds). Each size's sides run in
// interleaved rounds: the busy ones in loops measured in the calling thread's
// CPU time, the waking ones one call at a time in wall-clock time, each after
// the sleeping thread has counted the last wake-up and had 20 us to fall
// asleep again.
#include "channels.h"
#include "support/fair_futex.h"
#include "support/fresh_root.h"
#include "support/rounds.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace morlenk;

namespace {

// Before each timed wake-up: waits until the sleeping thread has counted the
// last one (for at most 10 ms), then gives it 20 us to fall asleep again.
class Settle {
public:
    explicit Settle(const std::atomic<uint64_t>& wakes) : wakes_(&wakes) {}
    void operator()() {
        using Clock = std::chrono::steady_clock;
        auto limit = Clock::now() + std::chrono::milliseconds(10);
        while (counted_ && wakes_->load() == seen_ && Clock::now() < limit) {
        }
        auto until = Clock::now() + std::chrono::microseconds(20);
        while (Clock::now() < until) {
        }
        seen_ = wakes_->load();
        counted_ = true;
    }

private:
    const std::atomic<uint64_t>* wakes_;
    uint64_t seen_ = 0;
    bool counted_ = false;
};

// A connected host of one channel; with waiting, a thread asleep on its event
// that takes every signal and counts it.
class Host {
public:
    Host(StreamChannel& header, const char* name, bool waiting) {
        event_ = CreateEventA(nullptr, FALSE, FALSE, name);
        Store(header.generation, 42);
        if (waiting)
            waiter_ = std::thread([this] {
                while (!stop_.load()) {
                    WaitForSingleObject(event_, INFINITE);
                    wakes_.fetch_add(1);
                }
            });
    }
    std::atomic<uint64_t>& wakes() { return wakes_; }
    ~Host() {
        stop_ = true;
        SetEvent(event_);
        if (waiter_.joinable())
            waiter_.join();
        CloseHandle(event_);
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

private:
    HANDLE event_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> wakes_{0};
    std::thread waiter_;
};

WAVEFORMATEX Stereo16(DWORD rate) {
    return {WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16, 0};
}

// One played channel and one recorded channel with a host each.
struct Channels {
    Channels(const char* outName, const char* inName, bool waiting, bool mix)
        : out(new OutChannel{}), in(new InChannel{}), outLink{outName}, inLink{inName},
          outHost(out->header, outName, waiting), inHost(in->header, inName, waiting) {
        OpenOutStream(*out, outLink, Stereo16(44100));
        Store(in->mixWithInput, int32_t(mix ? 1 : 0));
        OpenInStream(*in, inLink, Stereo16(96000));
    }
    ~Channels() {
        CloseOutStream(*out, outLink);
        CloseInStream(*in, inLink);
    }
    Channels(const Channels&) = delete;
    Channels& operator=(const Channels&) = delete;

    void Play(const uint8_t* data, uint32_t size) { AddPlayedBuffer(*out, outLink, data, size); }
    void Record(uint8_t* data, uint32_t size) {
        // The host keeps the ring full, as it does between buffers.
        Store(in->header.writePos, uint32_t(Load(in->header.readPos)));
        uint32_t count = size;
        TakeRecordedData(*in, inLink, data, count);
    }

    std::unique_ptr<OutChannel> out;
    std::unique_ptr<InChannel> in;
    EventLink outLink, inLink;
    Host outHost, inHost;
};

// Plain copies at the positions the channels use.
struct PlainRing {
    std::unique_ptr<OutChannel> out{new OutChannel{}};
    std::unique_ptr<InChannel> in{new InChannel{}};
    uint32_t outAt = 0, inAt = 0;

    // In two parts where the ring ends, as the channels copy.
    void Into(const uint8_t* data, uint32_t size) {
        uint32_t first = std::min(size, BUFFER_SIZE - outAt);
        memcpy(out->ring + outAt, data, first);
        memcpy(out->ring, data + first, size - first);
        outAt = (outAt + size) % BUFFER_SIZE;
    }
    void OutOf(uint8_t* data, uint32_t size) {
        uint32_t first = std::min(size, BUFFER_SIZE - inAt);
        memcpy(data, in->ring + inAt, first);
        memcpy(data + first, in->ring, size - first);
        inAt = (inAt + size) % BUFFER_SIZE;
    }
};

const char* const kUsage = "usage: bench_channel_copy [--rounds N] [--verbose]\n"
                           "The driver's copies into and out of the channels against memcpy, for\n"
                           "buffers of 64 B to 128 KiB, in interleaved rounds.\n"
                           "  --rounds N  rounds of each size (default 15)\n"
                           "  --verbose   also print every size's median times\n";

} // namespace

int main(int argc, char** argv) {
    bench::Options options{15};
    if (int code = bench::ParseOptions(argc, argv, kUsage, &options); code >= 0)
        return code;
    bench::FreshRoot root;
    bench::RatioReport report("bench_channel_copy: the driver's copy / the plain copy");

    Channels busy("BenchOutBusy", "BenchInBusy", false, false);
    Channels mixing("BenchOutMix", "BenchInMix", false, true);
    Channels asleep("BenchOutAsleep", "BenchInAsleep", true, false);
    PlainRing plain;
    // The reference of the waking sides.
    std::atomic<uint64_t> sleeperWakes{0};
    bench::FutexSleeper sleeper([&sleeperWakes] { sleeperWakes.fetch_add(1); });
    std::vector<uint8_t> from(BUFFER_SIZE, 2), to(BUFFER_SIZE);

    for (uint32_t size : {64u, 256u, 1024u, 4096u, 16384u, 65536u, BUFFER_SIZE}) {
        const uint8_t* src = from.data();
        uint8_t* dst = to.data();
        std::vector<bench::Side> sides{
            bench::Repeating("memcpy into", [&, size] { plain.Into(src, size); }),
            bench::Repeating("played", [&, size] { busy.Play(src, size); }),
            bench::Repeating("memcpy out of", [&, size] { plain.OutOf(dst, size); }),
            bench::Repeating("recorded", [&, size] { busy.Record(dst, size); }),
            bench::Repeating("recorded, mixed", [&, size] { mixing.Record(dst, size); }),
        };
        auto t = bench::TimeSides(sides, options.rounds, 0.005);
        // Each wake-up with the sleeper asleep again: timed one by one.
        std::vector<bench::EachSide> waking{
            {"memcpy into + wake", Settle(sleeperWakes),
             [&, size] {
                 plain.Into(src, size);
                 sleeper.Wake();
             }},
            {"played, host asleep", Settle(asleep.outHost.wakes()),
             [&, size] { asleep.Play(src, size); }},
            {"memcpy out of + wake", Settle(sleeperWakes),
             [&, size] {
                 plain.OutOf(dst, size);
                 sleeper.Wake();
             }},
            {"recorded, host asleep", Settle(asleep.inHost.wakes()),
             [&, size] { asleep.Record(dst, size); }},
        };
        auto w = bench::TimeEach(waking, options.rounds, 200);
        if (options.verbose) {
            printf("%u B:", size);
            for (size_t side = 0; side < sides.size(); ++side)
                printf("  %s %.0f ns", sides[side].name.c_str(), bench::Median(t[side]));
            for (size_t side = 0; side < waking.size(); ++side)
                printf("  %s %.0f ns", waking[side].name.c_str(), bench::Median(w[side]));
            printf("\n");
        }
        double goal = size >= 1024 ? 1.2 : size <= 64 ? 2.0 : 0;
        std::string at = " " + (size >= 1024 ? std::to_string(size / 1024) + " KiB"
                                             : std::to_string(size) + " B");
        report.Add("played, host busy," + at, bench::Ratios(t[1], t[0]), goal);
        report.Add("recorded, host busy," + at, bench::Ratios(t[3], t[2]), goal);
        report.Add("recorded and mixed, host busy," + at, bench::Ratios(t[4], t[2]));
        report.Add("played, host asleep (ref. with a futex wake)," + at, bench::Ratios(w[1], w[0]),
                   1.2);
        report.Add("recorded, host asleep (ref. with a futex wake)," + at,
                   bench::Ratios(w[3], w[2]), 1.2);
    }
    report.Print();
    return 0;
}
