// Wake-up latency of the capture object: from the driver's signal of a played
// buffer to the start of the host's OnStreamData, in MultiThreaded and in
// SingleThreaded mode, side by side in one run with a fair futex one-way wake
// between two processes. A player process plays one small buffer at a time
// with the driver's own channel operations, its send time inside the buffer,
// and waits for the host to acknowledge it; the host (this process, with a
// VirtualDevSource made through COM) takes the time as its handler starts.
// The three run in interleaved rounds (bench/support's rounds); prints p50
// and p99 of each over all rounds and the rounds' own p99 ratios (median,
// lowest, highest); the goals are at most 2 (MultiThreaded) and 3
// (SingleThreaded) times the futex's.
#include <morlenk/channels.h>
#include <platform/win32.h>
#include <support/fair_futex.h>
#include <support/fresh_root.h>
#include <support/rounds.h>
#include <support/wave_images.h>
#include <vcapture/capture_host.h>

#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kWarmUp = 50;

int g_samples = 2000;

struct Shared {
    bench::FairFutexEvent go;      // host -> player: send the next one
    bench::FairFutexEvent futexGo; // the same for the futex baseline's player
    bench::FairFutexEvent stamp;   // futex baseline: player -> host
    std::atomic<int64_t> sentAt;   // futex baseline's send time
    std::atomic<uint32_t> runs;    // host -> player: start a capture run (count)
    std::atomic<uint32_t> quit;
};

int64_t Now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Waits until word differs from seen, returns its value.
uint32_t AwaitChange(std::atomic<uint32_t>& word, uint32_t seen) {
    uint32_t value;
    while ((value = word.load()) == seen)
        syscall(SYS_futex, &word, FUTEX_WAIT, seen, nullptr, nullptr, 0);
    return value;
}

void Bump(std::atomic<uint32_t>& word) {
    word.fetch_add(1);
    syscall(SYS_futex, &word, FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

// The baseline's other side: at each go, the time, then a futex wake; until
// told to quit.
[[noreturn]] void FutexPlayer(Shared* shared) {
    for (;;) {
        shared->futexGo.Wait();
        if (shared->quit.load())
            _exit(0);
        shared->sentAt.store(Now());
        shared->stamp.Set();
    }
}

// Plays buffers of 64 bytes into the out channel, one per go, each holding
// its send time, for every run the host asks for.
[[noreturn]] void ChannelPlayer(Shared* shared) {
    using SharePointer = void (*)(morlenk::OutChannel**, morlenk::InChannel**);
    HMODULE driver = LoadLibraryA("Morlenk.DLL");
    auto share = reinterpret_cast<SharePointer>(GetProcAddress(driver, "GetSharePointer"));
    if (!share)
        _exit(3);
    morlenk::OutChannel* channel = nullptr;
    share(&channel, nullptr);
    morlenk::EventLink link{"MorlenkEventOut"};
    WAVEFORMATEX format = wave_images::Pcm(2, 44100, 16);
    uint32_t runs = 0;
    while ((runs = AwaitChange(shared->runs, runs)) != 0 && !shared->quit.load()) {
        morlenk::OpenOutStream(*channel, link, format);
        for (int i = 0; i < kWarmUp + g_samples; ++i) {
            shared->go.Wait();
            uint8_t buffer[64] = {};
            int64_t now = Now();
            memcpy(buffer, &now, sizeof now);
            morlenk::AddPlayedBuffer(*channel, link, buffer, sizeof buffer);
        }
        morlenk::CloseOutStream(*channel, link);
    }
    _exit(0);
}

// One run's latencies after the warm-up, in microseconds.
using Figures = std::vector<double>;

Figures Percentiles(const std::vector<int64_t>& nanoseconds) {
    std::vector<double> microseconds(nanoseconds.begin() + kWarmUp, nanoseconds.end());
    for (double& value : microseconds)
        value /= 1e3;
    return microseconds;
}

Figures MeasureFutex(Shared* shared) {
    std::vector<int64_t> latencies;
    for (int i = 0; i < kWarmUp + g_samples; ++i) {
        shared->futexGo.Set();
        shared->stamp.Wait();
        latencies.push_back(Now() - shared->sentAt.load());
    }
    return Percentiles(latencies);
}

Figures MeasureCapture(Shared* shared, CaptureHost& host, STREAM_MODE mode) {
    std::vector<int64_t> latencies;
    latencies.reserve(kWarmUp + g_samples);
    bench::FairFutexEvent done;
    DWORD self = GetCurrentThreadId();
    host.data = [&](const uint8_t* data, uint32_t size) {
        int64_t now = Now();
        if (size < 8)
            return;
        int64_t sent;
        memcpy(&sent, data, sizeof sent);
        latencies.push_back(now - sent);
        if (int(latencies.size()) == kWarmUp + g_samples) {
            if (mode == SingleThreaded)
                PostThreadMessageA(self, WM_QUIT, 0, 0);
            else
                done.Set();
        } else {
            shared->go.Set();
        }
    };
    if (!host.Connect(mode)) {
        fprintf(stderr, "bench_capture_wake: %s\n", host.error().c_str());
        exit(1);
    }
    Bump(shared->runs);
    shared->go.Set();
    if (mode == SingleThreaded) {
        MSG message;
        while (GetMessageA(&message, nullptr, 0, 0) > 0)
            DispatchMessageA(&message);
    } else {
        done.Wait();
    }
    // The player closes its stream; let that reach the host before the next run.
    Sleep(50);
    host.Disconnect();
    host.data = nullptr;
    return Percentiles(latencies);
}

const char* const kUsage =
    "usage: bench_capture_wake [--samples N] [--rounds R]\n"
    "Wake-up latency from the driver's signal to OnStreamData, in both stream modes,\n"
    "against a bare futex one-way wake, in R interleaved rounds (default 5) of N\n"
    "wake-ups each (at least 100, default 1000).\n";

} // namespace

int main(int argc, char** argv) {
    g_samples = 1000;
    bench::Options options{5, false, {{"--samples", &g_samples, 100, 10000000}}};
    if (int code = bench::ParseOptions(argc, argv, kUsage, &options); code >= 0)
        return code;
    bench::FreshRoot root; // before any platform call or child
    void* memory =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return 1;
    auto* shared = new (memory) Shared{};
    // Both children before any platform object of this process.
    pid_t futexPlayer = fork();
    if (futexPlayer == 0)
        FutexPlayer(shared);
    pid_t channelPlayer = fork();
    if (channelPlayer == 0)
        ChannelPlayer(shared);

    HMODULE server = LoadLibraryA("Tolvane.dll");
    auto registerServer =
        server ? reinterpret_cast<HRESULT (*)()>(GetProcAddress(server, "DllRegisterServer"))
               : nullptr;
    if (!registerServer || FAILED(registerServer()) || FAILED(CoInitialize(nullptr))) {
        fprintf(stderr, "bench_capture_wake: cannot register Tolvane.dll in the fresh root\n");
        return 1;
    }
    Figures all[3];
    std::vector<std::vector<double>> p99;
    {
        CaptureHost host;
        if (!host.Create()) {
            fprintf(stderr, "bench_capture_wake: %s\n", host.error().c_str());
            return 1;
        }
        p99 = bench::Interleave(options.rounds, 3, [&](int, int side) {
            Figures run = side == 0   ? MeasureFutex(shared)
                          : side == 1 ? MeasureCapture(shared, host, MultiThreaded)
                                      : MeasureCapture(shared, host, SingleThreaded);
            all[side].insert(all[side].end(), run.begin(), run.end());
            return bench::Percentile(run, 0.99);
        });
        host.Finish();
    }
    shared->quit = 1;
    shared->futexGo.Set();
    Bump(shared->runs);
    waitpid(futexPlayer, nullptr, 0);
    waitpid(channelPlayer, nullptr, 0);
    CoUninitialize();

    printf("wake-up latency, %d rounds of %d wake-ups each, microseconds:\n", options.rounds,
           g_samples);
    const char* const names[] = {"bare futex one-way wake, process to process",
                                 "OnStreamData, MultiThreaded", "OnStreamData, SingleThreaded"};
    for (int side = 0; side < 3; ++side)
        printf("  %-44s  p50 %7.1f  p99 %7.1f\n", names[side], bench::Percentile(all[side], 0.5),
               bench::Percentile(all[side], 0.99));
    bench::RatioReport report("bench_capture_wake: p99 / the futex's p99");
    report.Add("MultiThreaded", bench::Ratios(p99[1], p99[0]), 2);
    report.Add("SingleThreaded", bench::Ratios(p99[2], p99[0]), 3);
    report.Print();
    return 0;
}
