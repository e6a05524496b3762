// Wake-up latency of the capture object: from the driver's signal of a played
// buffer to the start of the host's OnStreamData, in MultiThreaded and in
// SingleThreaded mode, side by side in one run with a fair futex one-way wake
// between two processes. A player process plays one small buffer at a time
// with the driver's own channel operations, its send time inside the buffer,
// and waits for the host to acknowledge it; the host (this process, with a
// VirtualDevSource made through COM) takes the time as its handler starts.
// Prints p50 and p99 of each and the p99 ratios; the goals are at most 2
// (MultiThreaded) and 3 (SingleThreaded) times the futex's.
#include "channels.h"

#include <capture_host.h>
#include <platform/win32.h>
#include <support/fair_futex.h>
#include <support/fresh_root.h>
#include <support/rounds.h>
#include <support/wave_images.h>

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
    bench::FairFutexEvent go;    // host -> player: send the next one
    bench::FairFutexEvent stamp; // futex baseline: player -> host
    std::atomic<int64_t> sentAt; // futex baseline's send time
    std::atomic<uint32_t> runs;  // host -> player: start a capture run (count)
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

// The baseline's other side: at each go, the time, then a futex wake.
[[noreturn]] void FutexPlayer(Shared* shared) {
    for (int i = 0; i < kWarmUp + g_samples; ++i) {
        shared->go.Wait();
        shared->sentAt.store(Now());
        shared->stamp.Set();
    }
    _exit(0);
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

struct Figures {
    double p50, p99; // microseconds
};

Figures Percentiles(const std::vector<int64_t>& nanoseconds) {
    std::vector<double> microseconds(nanoseconds.begin() + kWarmUp, nanoseconds.end());
    for (double& value : microseconds)
        value /= 1e3;
    return {bench::Percentile(microseconds, 0.5), bench::Percentile(microseconds, 0.99)};
}

Figures MeasureFutex(Shared* shared) {
    std::vector<int64_t> latencies;
    for (int i = 0; i < kWarmUp + g_samples; ++i) {
        shared->go.Set();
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

const char* const kUsage = "usage: bench_capture_wake [--samples N]\n"
                           "Wake-up latency from the driver's signal to OnStreamData, in both\n"
                           "stream modes, against a bare futex one-way wake (N each, at least\n"
                           "100, default 2000).\n";

} // namespace

int main(int argc, char** argv) {
    bench::Options options{0, false, {{"--samples", &g_samples, 100, 10000000}}};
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
    Figures futex = MeasureFutex(shared);
    waitpid(futexPlayer, nullptr, 0);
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
    Figures multi{}, single{};
    {
        CaptureHost host;
        if (!host.Create()) {
            fprintf(stderr, "bench_capture_wake: %s\n", host.error().c_str());
            return 1;
        }
        multi = MeasureCapture(shared, host, MultiThreaded);
        single = MeasureCapture(shared, host, SingleThreaded);
        host.Finish();
    }
    shared->quit = 1;
    Bump(shared->runs);
    waitpid(channelPlayer, nullptr, 0);
    CoUninitialize();

    printf("wake-up latency, %d wake-ups each, microseconds:\n", g_samples);
    printf("  bare futex one-way wake, process to process  p50 %7.1f  p99 %7.1f\n", futex.p50,
           futex.p99);
    printf("  OnStreamData, MultiThreaded                   p50 %7.1f  p99 %7.1f\n", multi.p50,
           multi.p99);
    printf("  OnStreamData, SingleThreaded                  p50 %7.1f  p99 %7.1f\n", single.p50,
           single.p99);
    bench::RatioReport report("bench_capture_wake: p99 / the futex's p99");
    report.Add("MultiThreaded", {multi.p99 / futex.p99}, 2);
    report.Add("SingleThreaded", {single.p99 / futex.p99}, 3);
    report.Print();
    return 0;
}
