// Round trips between two processes through two named events (SetEvent and
// WaitForSingleObject), against the same round trips through a fair futex
// event: two words in shared memory with the events' own algorithm (the
// signal is stored, and the wake-up system call made only when the waiter
// count says somebody sleeps), so both sides skip the same system calls and
// the ratio is the cost of the handles, the names and the calls. Each pair
// runs with both processes on one CPU (the cost of the calls themselves) and
// free to run anywhere (the usual case, dominated by the scheduler's
// cross-CPU wake-ups); the two sides alternate round by round.
//
// Then SetEvent with nobody waiting against the bare store and load that the
// fair futex event does in its place, and a poll of an event that is not set
// (WaitForSingleObject with no time-out) against the fair futex event's
// compare-and-swap: the price of the handle table.
//
// Everything runs in a fresh platform root of its own.
#include "support/fair_futex.h"
#include "support/fresh_root.h"
#include "support/rounds.h"

#include <platform/win32.h>

#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

using bench::FairFutexEvent;

struct Shared {
    FairFutexEvent ping, pong;
    std::atomic<uint32_t> stop;
};

Shared* MakeShared() {
    void* memory =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        abort();
    return new (memory) Shared{};
}

// With one_cpu, this process and the children it forks run on the CPU it is on now.
class Placement {
public:
    explicit Placement(bool oneCpu) : oneCpu_(oneCpu) {
        sched_getaffinity(0, sizeof saved_, &saved_);
        if (!oneCpu_)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    ~Placement() {
        if (oneCpu_)
            sched_setaffinity(0, sizeof saved_, &saved_);
    }
    Placement(const Placement&) = delete;
    Placement& operator=(const Placement&) = delete;

private:
    bool oneCpu_;
    cpu_set_t saved_;
};

// The partner processes of both sides, answering each ping with a pong until stopped.
class Partners {
public:
    Partners() : shared_(MakeShared()) {
        ping_ = CreateEventA(nullptr, FALSE, FALSE, "BenchPing");
        pong_ = CreateEventA(nullptr, FALSE, FALSE, "BenchPong");
        if (!ping_ || !pong_)
            abort();
        futexChild_ = fork();
        if (futexChild_ == 0) {
            for (;;) {
                shared_->ping.Wait();
                if (shared_->stop.load())
                    _exit(0);
                shared_->pong.Set();
            }
        }
        eventChild_ = fork();
        if (eventChild_ == 0) {
            HANDLE ping = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, "BenchPing");
            HANDLE pong = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, "BenchPong");
            for (;;) {
                WaitForSingleObject(ping, INFINITE);
                if (shared_->stop.load())
                    _exit(0);
                SetEvent(pong);
            }
        }
    }
    ~Partners() {
        shared_->stop = 1;
        shared_->ping.Set();
        SetEvent(ping_);
        waitpid(futexChild_, nullptr, 0);
        waitpid(eventChild_, nullptr, 0);
        CloseHandle(ping_);
        CloseHandle(pong_);
        munmap(shared_, sizeof(Shared));
    }
    Partners(const Partners&) = delete;
    Partners& operator=(const Partners&) = delete;

    void FutexRoundTrips(uint64_t count) {
        for (uint64_t i = 0; i < count; ++i) {
            shared_->ping.Set();
            shared_->pong.Wait();
        }
    }
    void EventRoundTrips(uint64_t count) {
        for (uint64_t i = 0; i < count; ++i) {
            SetEvent(ping_);
            WaitForSingleObject(pong_, INFINITE);
        }
    }

private:
    Shared* shared_;
    HANDLE ping_, pong_;
    pid_t futexChild_ = 0, eventChild_ = 0;
};

const char* const kUsage =
    "usage: bench_event_pingpong [--rounds N] [--verbose]\n"
    "Named events between two processes against a fair futex event, and SetEvent\n"
    "with nobody waiting against a bare store and load, in interleaved rounds.\n"
    "  --rounds N  rounds of each comparison (default 15)\n"
    "  --verbose   also print every round's times\n";

void PrintRounds(const std::vector<bench::Side>& sides,
                 const std::vector<std::vector<double>>& times) {
    for (size_t round = 0; round < times[0].size(); ++round) {
        printf("    round %2zu:", round);
        for (size_t side = 0; side < sides.size(); ++side)
            printf("  %s %.1f ns", sides[side].name.c_str(), times[side][round]);
        printf("\n");
    }
}

} // namespace

int main(int argc, char** argv) {
    bench::Options options{15};
    if (int code = bench::ParseOptions(argc, argv, kUsage, &options); code >= 0)
        return code;
    bench::FreshRoot root;
    bench::RatioReport report("bench_event_pingpong");

    for (bool oneCpu : {true, false}) {
        Placement placement(oneCpu);
        Partners partners;
        std::vector<bench::Side> sides{
            {"fair futex", [&](uint64_t n) { partners.FutexRoundTrips(n); }},
            {"named events", [&](uint64_t n) { partners.EventRoundTrips(n); }},
        };
        auto times = bench::TimeSides(sides, options.rounds, 0.05, bench::Clock::Wall);
        if (options.verbose)
            PrintRounds(sides, times);
        char what[128];
        snprintf(what, sizeof what, "round trip, %s: named events / fair futex event",
                 oneCpu ? "one CPU" : "any CPU");
        report.Add(what, bench::Ratios(times[1], times[0]), 1.3);
        snprintf(what, sizeof what, "  (medians: %.0f ns and %.0f ns)", bench::Median(times[1]),
                 bench::Median(times[0]));
        report.Note(what);
    }

    // Nobody waits on either: the event's signal is a handle look-up and then
    // the same store and load.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, "BenchAlone");
    FairFutexEvent bare;
    std::vector<bench::Side> sides{
        bench::Repeating("store+load", [&] { bare.Set(); }),
        bench::Repeating("SetEvent", [&] { SetEvent(event); }),
    };
    auto times = bench::TimeSides(sides, options.rounds, 0.02);
    if (options.verbose)
        PrintRounds(sides, times);
    report.Add("SetEvent, nobody waiting / bare store and load", bench::Ratios(times[1], times[0]),
               2.0);
    char what[128];
    snprintf(what, sizeof what, "  (medians: %.1f ns and %.1f ns)", bench::Median(times[1]),
             bench::Median(times[0]));
    report.Note(what);

    // A poll of an event that is not set (as a host watching its channel
    // polls): a handle look-up and then the same failed compare-and-swap.
    std::vector<bench::Side> polls{
        bench::Repeating("try consume", [&] { bare.TryConsume(); }),
        bench::Repeating("WaitForSingleObject 0", [&] { WaitForSingleObject(event, 0); }),
    };
    bare.signalled = 0;
    auto pollTimes = bench::TimeSides(polls, options.rounds, 0.02);
    if (options.verbose)
        PrintRounds(polls, pollTimes);
    report.Add("WaitForSingleObject(event, 0), not set / bare compare-and-swap",
               bench::Ratios(pollTimes[1], pollTimes[0]), 2.0);
    snprintf(what, sizeof what, "  (medians: %.1f ns and %.1f ns)", bench::Median(pollTimes[1]),
             bench::Median(pollTimes[0]));
    report.Note(what);
    CloseHandle(event);
    report.Print();
    return 0;
}
