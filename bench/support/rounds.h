// Side-by-side measurement for benchmarks on shared, noisy machines: the sides
// of a comparison run round by round, in an order that rotates so that none
// always runs first, and a ratio is the median of the rounds' own ratios (the
// sides of one round are close in time, so a change of the machine's load
// between rounds cancels out). The spread of those ratios is printed with
// each, so a reader sees how far to trust it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

double Median(std::vector<double> values);

// The value below which a share `p` of the values lie (0 for none).
double Percentile(std::vector<double> values, double p);

// The rounds' values of one side divided by another's, round by round.
std::vector<double> Ratios(const std::vector<double>& of, const std::vector<double>& to);

// Runs `rounds` rounds of `sides` sides; measure(round, side) returns one value
// (a time, a CPU time). The result is indexed [side][round].
std::vector<std::vector<double>>
Interleave(int rounds, int sides, const std::function<double(int round, int side)>& measure);

// Which clock a timed loop is measured with.
enum class Clock {
    Wall,      // latencies that include sleeping
    ThreadCpu, // work of the calling thread, system calls included
};

// One side of a timed comparison: runs `count` operations.
struct Side {
    std::string name;
    std::function<void(uint64_t count)> run;
};

// Nanoseconds per operation of each side in each round ([side][round]). Each
// side runs once untimed, then a count is found that takes about `seconds`,
// the same for all rounds.
std::vector<std::vector<double>> TimeSides(const std::vector<Side>& sides, int rounds,
                                           double seconds, Clock clock = Clock::ThreadCpu);

// One side of a comparison of single operations that need the same untimed
// preparation each time (a thread to fall asleep first, say).
struct EachSide {
    std::string name;
    std::function<void()> prepare; // untimed, before each operation
    std::function<void()> operation;
};

// The median wall-clock nanoseconds of `count` operations of each side in each
// round ([side][round]), each operation timed on its own.
std::vector<std::vector<double>> TimeEach(const std::vector<EachSide>& sides, int rounds,
                                          int count);

// Ratios with their goals, printed together at the end of a run.
class RatioReport {
public:
    explicit RatioReport(std::string title) : title_(std::move(title)) {}

    // A ratio to report; goal 0 for one without a goal. Smaller is better
    // unless higherIsBetter.
    void Add(const std::string& what, const std::vector<double>& roundRatios, double goal = 0,
             bool higherIsBetter = false);
    // A line of its own (a figure that is no ratio).
    void Note(const std::string& line);
    // Prints every line; whether every goal was met.
    bool Print() const;

private:
    std::string title_;
    std::vector<std::string> lines_;
    bool allMet_ = true;
};

// Stops the optimiser from dropping or merging the memory work of a loop.
inline void ClobberMemory() {
    asm volatile("" : : : "memory");
}

// A side that repeats one operation, the memory work of each kept.
template <class Operation> Side Repeating(std::string name, Operation operation) {
    return {std::move(name), [operation](uint64_t count) mutable {
                for (uint64_t i = 0; i < count; ++i) {
                    operation();
                    ClobberMemory();
                }
            }};
}

// A whole-number option of one benchmark ("--samples N"), from least to most.
struct NumberOption {
    const char* name;
    int* value;
    int least;
    int most;
};

// The options every benchmark takes: --rounds N (unless rounds is 0),
// --verbose (every round's figures) and --help; and its own numbers.
struct Options {
    int rounds;
    bool verbose = false;
    std::vector<NumberOption> numbers;
};

// Reads the options into *options (rounds holds the default). Returns -1 to go
// on, or the exit code after printing `usage` (--help: 0, a bad option: 2).
int ParseOptions(int argc, char** argv, const char* usage, Options* options);

} // namespace bench
