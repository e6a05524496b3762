// The pass-through cost over ALSA: a program's CPU time (user + system, all
// its threads, the plugin's and the driver's included) when aplay plays a
// WAV file through "Virtual Device Playback" (the ALSA plugin, the wave API,
// the driver, the ALSA card back end) into the paced test card, against aplay
// playing the same file straight into the test card; and the same for
// arecord recording through "Virtual Device Record" against straight from
// the card. The runs are interleaved, in a turning order, round by round; a
// ratio is the median of the rounds' own ratios. The goal is at most 1.5 for
// aplay at its own periods (start-up, which aplay straight into the card does
// not have, is part of it: 10 s files keep it from ruling the figure).
// Context switches per second are shown beside the CPU: they are where the
// cost goes when the card behind the virtual device moves shorter periods
// than the program does. aplay is also run held to 10 ms periods. The card
// runs in real time: each run takes the file's length.
#include "alsa_machine.h"
#include "support/rounds.h"
#include "support/tools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>

namespace {

// aplay's own choice of periods (a quarter of half a second), or 10 ms ones.
pid_t Aplay(const char* device, bool shortPeriods) {
    std::vector<std::string> args = {"-q", "-D", device};
    if (shortPeriods)
        args.insert(args.end(), {"--period-time=10000", "--buffer-time=40000"});
    args.push_back(alsa_bench::InRoot("tone.wav"));
    return alsa_bench::Start("/usr/bin/aplay", args);
}

// arecord at its own periods, for `seconds` (whole ones) of 44.1 kHz 16-bit stereo.
pid_t Arecord(const char* device, int seconds) {
    return alsa_bench::Start("/usr/bin/arecord",
                             {"-q", "-D", device, "-f", "S16_LE", "-r", "44100", "-c", "2", "-d",
                              std::to_string(seconds), "-t", "raw", "/dev/null"});
}

struct Run {
    const char* label;
    std::function<pid_t()> start;
};

} // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    double seconds = 10;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--rounds") && i + 1 < argc && atoi(argv[i + 1]) > 0) {
            rounds = atoi(argv[++i]);
        } else if (!strcmp(argv[i], "--seconds") && i + 1 < argc && atof(argv[i + 1]) > 0 &&
                   atof(argv[i + 1]) <= 600) {
            seconds = atof(argv[++i]);
        } else {
            bool help = !strcmp(argv[i], "--help");
            fputs("usage: bench_alsa_passthrough [--rounds N] [--seconds S]\n"
                  "  (default: 5 rounds of six runs of 10 s each)\n",
                  help ? stdout : stderr);
            return help ? 0 : 2;
        }
    }
    using namespace alsa_bench;
    const int recordSeconds = std::max(1, int(std::lround(seconds)));
    const Run runs[] = {
        {"(a) aplay straight into the test card, its periods",
         [] { return Aplay("testcard", false); }},
        {"(b) aplay through \"Virtual Device Playback\", its periods",
         [] { return Aplay("virtual_playback", false); }},
        {"(c) aplay straight into the test card, 10 ms periods",
         [] { return Aplay("testcard", true); }},
        {"(d) aplay through \"Virtual Device Playback\", 10 ms periods",
         [] { return Aplay("virtual_playback", true); }},
        {"(e) arecord straight from the test card, its periods",
         [&] { return Arecord("testcard", recordSeconds); }},
        {"(f) arecord through \"Virtual Device Record\", its periods",
         [&] { return Arecord("virtual_record", recordSeconds); }},
    };
    constexpr int kRuns = std::size(runs);
    MakeMachine("bench_alsa_passthrough");
    WriteTone(InRoot("tone.wav"), seconds);
    const std::string loadBefore = LoadAverage();
    // Untimed: caches warm, the registry in shape.
    for (int run : {0, 1, 4, 5})
        bench::FinishUsage(runs[run].start(), runs[run].label);

    // The order turns round by round.
    std::vector<double> times[kRuns], switches[kRuns];
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < kRuns; ++k) {
            int run = (k + round) % kRuns;
            bench::Usage usage = bench::FinishUsage(runs[run].start(), runs[run].label);
            times[run].push_back(usage.cpu);
            switches[run].push_back(usage.switches / (run >= 4 ? recordSeconds : seconds));
        }
    }
    printf("CPU time (user + system, all the program's threads) and context switches per "
           "second, median of %d rounds, %.1f s of 44.1 kHz 16-bit stereo each (arecord %d s); "
           "load average %s before, %s after:\n",
           rounds, seconds, recordSeconds, loadBefore.c_str(), LoadAverage().c_str());
    for (int run = 0; run < kRuns; ++run)
        printf("  %-60s %7.1f ms  %7.1f switches/s\n", runs[run].label,
               bench::Median(times[run]) * 1e3, bench::Median(switches[run]));
    bench::RatioReport report("bench_alsa_passthrough");
    report.Add("b/a, aplay at its periods", bench::Ratios(times[1], times[0]), 1.5);
    report.Add("d/c, aplay at 10 ms periods on both sides", bench::Ratios(times[3], times[2]));
    report.Add("f/e, arecord at its periods", bench::Ratios(times[5], times[4]));
    report.Add("b/a, context switches", bench::Ratios(switches[1], switches[0]));
    report.Add("f/e, context switches", bench::Ratios(switches[5], switches[4]));
    report.Print();
    RemoveMachine();
    return 0;
}
