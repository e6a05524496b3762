// The cost of the driver's copies into and out of the exchange area, side by
// side with a plain memcpy of the same 4 KiB: adding a played buffer, and
// taking recorded data in replace and in mix mode, with a host connected that
// is busy (no wake-up needed) and with a host thread waiting (every signal
// wakes it). The plain copies move the same bytes to and from the same ring
// positions (into the 128 KiB ring for played buffers; out of a 44.1 kHz
// stereo ring of 88,200 bytes, in two parts at its end, for recorded data).
// Prints each ratio to its plain copy; the goal is at most 1.2 without a
// wake-up.
#include "channels.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace morlenk;

namespace {

constexpr uint32_t kBytes = 4096;

std::string RootForBenchmark() {
    char pattern[] = "/tmp/platform-bench-XXXXXX";
    if (!mkdtemp(pattern))
        abort();
    setenv("PLATFORM_ROOT", pattern, 1);
    return pattern;
}

// A connected host; with waiting, a thread that takes every signal.
class Host {
public:
    Host(StreamChannel& header, const char* name, bool waiting) {
        event_ = CreateEventA(nullptr, FALSE, FALSE, name);
        Store(header.generation, 42);
        if (waiting)
            waiter_ = std::thread([this] {
                while (!stop_.load())
                    WaitForSingleObject(event_, INFINITE);
            });
    }
    ~Host() {
        stop_ = true;
        SetEvent(event_);
        if (waiter_.joinable())
            waiter_.join();
        CloseHandle(event_);
    }

private:
    HANDLE event_;
    std::atomic<bool> stop_{false};
    std::thread waiter_;
};

WAVEFORMATEX Stereo16() {
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    return format;
}

constexpr uint32_t kInRing = 88200; // half a second of 44.1 kHz stereo

// The plain copies use rings placed as the channels place theirs.
void MemcpyIntoRing(benchmark::State& state) {
    std::vector<uint8_t> from(kBytes, 1);
    std::unique_ptr<OutChannel> channel(new OutChannel{});
    uint8_t* ring = channel->ring;
    uint32_t at = 0;
    for (auto _ : state) {
        memcpy(ring + at, from.data(), kBytes);
        at = (at + kBytes) % BUFFER_SIZE;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void MemcpyOutOfRing(benchmark::State& state) {
    std::vector<uint8_t> to(kBytes);
    std::unique_ptr<InChannel> channel(new InChannel{});
    uint8_t* ring = channel->ring;
    uint32_t at = 0;
    for (auto _ : state) {
        uint32_t first = std::min(kBytes, kInRing - at);
        memcpy(to.data(), ring + at, first);
        memcpy(to.data() + first, ring, kBytes - first);
        at = (at + kBytes) % kInRing;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void AddPlayed(benchmark::State& state) {
    std::unique_ptr<OutChannel> channel(new OutChannel{});
    EventLink link{kOutEventName};
    Host host(channel->header, kOutEventName, state.range(0) == 1);
    OpenOutStream(*channel, link, Stereo16());
    std::vector<uint8_t> played(kBytes, 2);
    for (auto _ : state) {
        AddPlayedBuffer(*channel, link, played.data(), kBytes);
        benchmark::ClobberMemory();
    }
    CloseOutStream(*channel, link);
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void TakeRecorded(benchmark::State& state) {
    std::unique_ptr<InChannel> channel(new InChannel{});
    EventLink link{kInEventName};
    Host host(channel->header, kInEventName, state.range(0) == 1);
    Store(channel->mixWithInput, int32_t(state.range(1)));
    OpenInStream(*channel, link, Stereo16());
    std::vector<uint8_t> recorded(kBytes, 3);
    for (auto _ : state) {
        // The host keeps the ring full, as it does between buffers.
        Store(channel->header.writePos, uint32_t(Load(channel->header.readPos)));
        uint32_t count = kBytes;
        TakeRecordedData(*channel, link, recorded.data(), count);
        benchmark::ClobberMemory();
    }
    CloseInStream(*channel, link);
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

// Medians of several runs, as the machines are shared and noisy.
void Repeated(benchmark::internal::Benchmark* benchmark) {
    benchmark->Repetitions(7)->ReportAggregatesOnly(true)->MinTime(0.1);
}
BENCHMARK(MemcpyIntoRing)->Apply(Repeated);
BENCHMARK(MemcpyOutOfRing)->Apply(Repeated);
BENCHMARK(AddPlayed)->ArgName("host_waiting")->Arg(0)->Arg(1)->Apply(Repeated);
BENCHMARK(TakeRecorded)
    ->ArgNames({"host_waiting", "mix"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Apply(Repeated);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.aggregate_name == "median")
                times[run.run_name.function_name +
                      (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] =
                    run.GetAdjustedCPUTime();
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    std::string root = RootForBenchmark();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (auto& [name, time] : reporter.times) {
        if (name.rfind("Memcpy", 0) == 0)
            continue;
        bool played = name.rfind("AddPlayed", 0) == 0;
        double copy = reporter.times[played ? "MemcpyIntoRing" : "MemcpyOutOfRing"];
        bool goal = name.find("host_waiting:0") != std::string::npos &&
                    name.find("mix:1") == std::string::npos;
        if (copy > 0)
            printf("%-36s %6.2f x the plain copy%s\n", name.c_str(), time / copy,
                   goal ? "  (goal: at most 1.20)" : "");
    }
    std::string command = "rm -rf '" + root + "'";
    return system(command.c_str()) == 0 ? 0 : 1;
}
