/*
 * Times the sides of a comparison and turns the times into ratios checked against goals. TimeSides
 * and TimeEach each hand a measuring function to Interleave, which fills one table indexed by side
 * and round. Ratios pairs two rows of that table by round, and RatioReport holds the formatted
 * lines until Print.
 */
#include "rounds.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {
namespace {

double Now(Clock clock) {
    timespec at{};
    clock_gettime(clock == Clock::Wall ? CLOCK_MONOTONIC : CLOCK_THREAD_CPUTIME_ID, &at);
    return double(at.tv_sec) * 1e9 + double(at.tv_nsec);
}

double TimeRun(const Side& side, uint64_t count, Clock clock) {
    double start = Now(clock);
    side.run(count);
    return Now(clock) - start;
}

// Doubles the count until a run takes `seconds`; at least 1.
uint64_t Calibrate(const Side& side, double seconds, Clock clock) {
    uint64_t count = 1;
    for (;;) {
        double took = TimeRun(side, count, clock);
        // The cap ends the loop for a side whose measured time hardly grows with the count, such
        // as one that mostly sleeps under the thread's CPU clock.
        if (took >= seconds * 1e9 || count >= (uint64_t(1) << 40))
            return count;
        // A run of 50 ms against a target of 100 ms multiplies the count by 2 * 1.1 = 2.2; the
        // extra tenth helps the next run pass the target. The clamp stops one very short run from
        // overshooting far, and a reading of 0 grows the count 16 times.
        double scale = took > 0 ? seconds * 1e9 / took : 16;
        count = uint64_t(double(count) * std::clamp(scale * 1.1, 2.0, 16.0));
    }
}

} // namespace

double Percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Ten values and p 0.5 give index 5, the sixth smallest; p 1 gives 10, which the minimum
    // brings back to 9.
    size_t at = std::min(values.size() - 1, size_t(p * double(values.size())));
    return values[at];
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    // Sorts the by-value copy, so the caller's row keeps the round order that Ratios pairs by.
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A round whose divisor is 0 is left out, so the result can be shorter than the inputs and its
// indexes need not be round numbers.
std::vector<double> Ratios(const std::vector<double>& of, const std::vector<double>& to) {
    std::vector<double> ratios;
    for (size_t i = 0; i < of.size() && i < to.size(); ++i)
        if (to[i] > 0)
            ratios.push_back(of[i] / to[i]);
    return ratios;
}

std::vector<std::vector<double>> Interleave(int rounds, int sides,
                                            const std::function<double(int, int)>& measure) {
    std::vector<std::vector<double>> values(size_t(sides),
                                            std::vector<double>(size_t(rounds), 0.0));
    for (int round = 0; round < rounds; ++round)
        for (int i = 0; i < sides; ++i) {
            // With three sides, round 0 runs 0, 1, 2 and round 1 runs 1, 2, 0; storing by side
            // hides the rotation from callers.
            int side = (round + i) % sides;
            values[size_t(side)][size_t(round)] = measure(round, side);
        }
    return values;
}

std::vector<std::vector<double>> TimeSides(const std::vector<Side>& sides, int rounds,
                                           double seconds, Clock clock) {
    std::vector<uint64_t> counts;
    for (const Side& side : sides) {
        side.run(1); // untimed: caches and pages warm
        // Found once, before the rounds, so calibration never falls inside a timed run; sides may
        // differ in count because each time is divided by its own.
        counts.push_back(Calibrate(side, seconds, clock));
    }
    return Interleave(rounds, int(sides.size()), [&](int, int side) {
        const Side& one = sides[size_t(side)];
        return TimeRun(one, counts[size_t(side)], clock) / double(counts[size_t(side)]);
    });
}

std::vector<std::vector<double>> TimeEach(const std::vector<EachSide>& sides, int rounds,
                                          int count) {
    for (const EachSide& side : sides) { // untimed: caches and pages warm
        side.prepare();
        side.operation();
    }
    // One buffer serves every call of the lambda: each call overwrites all its entries before
    // Median copies them.
    std::vector<double> times(size_t(count), 0.0);
    return Interleave(rounds, int(sides.size()), [&](int, int index) {
        const EachSide& side = sides[size_t(index)];
        for (double& time : times) {
            side.prepare();
            double start = Now(Clock::Wall);
            side.operation();
            time = Now(Clock::Wall) - start;
        }
        return Median(times);
    });
}

void RatioReport::Add(const std::string& what, const std::vector<double>& roundRatios, double goal,
                      bool higherIsBetter) {
    double median = Median(roundRatios);
    double low =
        roundRatios.empty() ? 0 : *std::min_element(roundRatios.begin(), roundRatios.end());
    double high =
        roundRatios.empty() ? 0 : *std::max_element(roundRatios.begin(), roundRatios.end());
    char line[512];
    int n = snprintf(line, sizeof line, "  %-58s %7.3f  [%.3f .. %.3f]", what.c_str(), median, low,
                     high);
    if (goal > 0) {
        bool met = higherIsBetter ? median >= goal : median <= goal;
        allMet_ = allMet_ && met;
        snprintf(line + n, sizeof line - size_t(n), "  goal: %s %.2f, %s",
                 higherIsBetter ? "at least" : "at most", goal, met ? "met" : "NOT met");
    }
    lines_.push_back(line);
}

void RatioReport::Note(const std::string& line) {
    lines_.push_back("  " + line);
}

bool RatioReport::Print() const {
    printf("%s\n  (ratio: median of the rounds' own ratios [lowest .. highest round])\n",
           title_.c_str());
    for (const std::string& line : lines_)
        printf("%s\n", line.c_str());
    fflush(stdout);
    return allMet_;
}

int ParseOptions(int argc, char** argv, const char* usage, Options* options) {
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--verbose") == 0) {
            options->verbose = true;
            continue;
        }
        std::vector<NumberOption> numbers = options->numbers;
        if (options->rounds > 0)
            numbers.push_back({"--rounds", &options->rounds, 1, 1000});
        bool known = false;
        for (const NumberOption& number : numbers) {
            if (strcmp(argv[i], number.name) != 0 || i + 1 >= argc)
                continue;
            char* end = nullptr;
            // Stepping i here consumes the value, so after a refusal argv[i] is the value and not
            // the option's name. The end check refuses "9x", and the range is checked on the long,
            // before the narrowing to int could change an oversized number.
            long value = strtol(argv[++i], &end, 10);
            known = *end == '\0' && value >= number.least && value <= number.most;
            if (known)
                *number.value = int(value);
            break;
        }
        if (known)
            continue;
        bool help = strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0;
        fputs(usage, help ? stdout : stderr);
        return help ? 0 : 2;
    }
    return -1;
}

} // namespace bench
