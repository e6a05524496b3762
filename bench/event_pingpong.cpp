// Round trips between two processes: through two named events (SetEvent and
// WaitForSingleObject), and through two bare futex words, side by side in one
// run. Each runs twice: with the two processes on one CPU (which isolates the
// cost of the calls themselves) and free to run anywhere (the usual case,
// dominated by the scheduler's cross-CPU wake-ups, and noisy on shared
// machines). Prints the ratios of the medians; the goal is at most 1.3.
#include <platform/win32.h>

#include <benchmark/benchmark.h>

#include <linux/futex.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

struct Shared {
    std::atomic<uint32_t> ping;
    std::atomic<uint32_t> pong;
    std::atomic<uint32_t> stop;
};

Shared* MakeShared() {
    void* memory =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        abort();
    return new (memory) Shared{};
}

void Wait(std::atomic<uint32_t>& word) {
    while (word.exchange(0) == 0)
        syscall(SYS_futex, &word, FUTEX_WAIT, 0, nullptr, nullptr, 0);
}

void Wake(std::atomic<uint32_t>& word) {
    word.store(1);
    syscall(SYS_futex, &word, FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

// With argument 1, this process and its children run on the CPU it is on now.
class Placement {
public:
    explicit Placement(bool one_cpu) : one_cpu_(one_cpu) {
        sched_getaffinity(0, sizeof saved_, &saved_);
        if (!one_cpu_)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    ~Placement() {
        if (one_cpu_)
            sched_setaffinity(0, sizeof saved_, &saved_);
    }

private:
    bool one_cpu_;
    cpu_set_t saved_;
};

void BareFutex(benchmark::State& state) {
    Placement placement(state.range(0) == 1);
    Shared* shared = MakeShared();
    pid_t child = fork();
    if (child == 0) {
        for (;;) {
            Wait(shared->ping);
            if (shared->stop.load())
                _exit(0);
            Wake(shared->pong);
        }
    }
    for (auto _ : state) {
        Wake(shared->ping);
        Wait(shared->pong);
    }
    shared->stop = 1;
    Wake(shared->ping);
    waitpid(child, nullptr, 0);
    munmap(shared, sizeof(Shared));
}

void NamedEvents(benchmark::State& state) {
    Placement placement(state.range(0) == 1);
    Shared* shared = MakeShared();
    HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, "BenchPing");
    HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, "BenchPong");
    pid_t child = fork();
    if (child == 0) {
        HANDLE my_ping = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, "BenchPing");
        HANDLE my_pong = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, "BenchPong");
        for (;;) {
            WaitForSingleObject(my_ping, INFINITE);
            if (shared->stop.load())
                _exit(0);
            SetEvent(my_pong);
        }
    }
    for (auto _ : state) {
        SetEvent(ping);
        WaitForSingleObject(pong, INFINITE);
    }
    shared->stop = 1;
    SetEvent(ping);
    waitpid(child, nullptr, 0);
    CloseHandle(ping);
    CloseHandle(pong);
    munmap(shared, sizeof(Shared));
}

void Configure(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("one_cpu")
        ->Arg(1)
        ->Arg(0)
        ->UseRealTime()
        ->MinTime(0.5)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
}
BENCHMARK(BareFutex)->Apply(Configure);
BENCHMARK(NamedEvents)->Apply(Configure);

// Prints as usual and keeps each benchmark's time per round trip.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.aggregate_name == "median")
                times[run.run_name.function_name + "/" + run.run_name.args] =
                    run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* placement : {"one_cpu:1", "one_cpu:0"}) {
        double bare = reporter.times[std::string("BareFutex/") + placement];
        double events = reporter.times[std::string("NamedEvents/") + placement];
        if (bare > 0 && events > 0)
            printf(
                "%s: named event round trip / bare futex round trip = %.2f (goal: at most 1.30)\n",
                placement, events / bare);
    }
    return 0;
}
