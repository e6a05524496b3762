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
// than the program does. aplay is also run held to 10 ms periods, and both
// programs for one second, which tells the start-up apart from the cost of
// each further second. The card runs in real time: each run takes its length.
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

// aplay playing `file` (of the root) at its own choice of periods (a
// quarter of half a second), or at 10 ms ones.
pid_t Aplay(const char* device, const char* file, bool shortPeriods) {
    std::vector<std::string> args = {"-q", "-D", device};
    if (shortPeriods)
        args.insert(args.end(), {"--period-time=10000", "--buffer-time=40000"});
    args.push_back(alsa_bench::InRoot(file));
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
    double seconds; // of audio
    std::function<pid_t()> start;
};

// Round by round: how much longer took than shorter.
std::vector<double> Excess(const std::vector<double>& longer, const std::vector<double>& shorter) {
    std::vector<double> excess;
    for (size_t i = 0; i < longer.size(); ++i)
        excess.push_back(longer[i] - shorter[i]);
    return excess;
}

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
                  "  (default: 5 rounds of ten runs, of 10 s each and of 1 s; S at least 2)\n",
                  help ? stdout : stderr);
            return help ? 0 : 2;
        }
    }
    using namespace alsa_bench;
    const int recordSeconds = std::max(2, int(std::lround(seconds)));
    const double playSeconds = std::max(seconds, 2.0);
    const Run runs[] = {
        {"(a) aplay straight into the test card, its periods", playSeconds,
         [] { return Aplay("testcard", "tone.wav", false); }},
        {"(b) aplay through \"Virtual Device Playback\", its periods", playSeconds,
         [] { return Aplay("virtual_playback", "tone.wav", false); }},
        {"(c) aplay straight into the test card, 10 ms periods", playSeconds,
         [] { return Aplay("testcard", "tone.wav", true); }},
        {"(d) aplay through \"Virtual Device Playback\", 10 ms periods", playSeconds,
         [] { return Aplay("virtual_playback", "tone.wav", true); }},
        {"(e) arecord straight from the test card, its periods", double(recordSeconds),
         [&] { return Arecord("testcard", recordSeconds); }},
        {"(f) arecord through \"Virtual Device Record\", its periods", double(recordSeconds),
         [&] { return Arecord("virtual_record", recordSeconds); }},
        // One second each, to tell start-up from the cost of each second.
        {"(g) as (a), 1 s", 1, [] { return Aplay("testcard", "second.wav", false); }},
        {"(h) as (b), 1 s", 1, [] { return Aplay("virtual_playback", "second.wav", false); }},
        {"(i) as (e), 1 s", 1, [] { return Arecord("testcard", 1); }},
        {"(j) as (f), 1 s", 1, [] { return Arecord("virtual_record", 1); }},
    };
    constexpr int kRuns = std::size(runs);
    MakeMachine("bench_alsa_passthrough");
    WriteTone(InRoot("tone.wav"), playSeconds);
    WriteTone(InRoot("second.wav"), 1);
    const std::string loadBefore = LoadAverage();
    // Untimed: caches warm, the registry in shape.
    for (int run : {6, 7, 8, 9})
        bench::FinishUsage(runs[run].start(), runs[run].label);

    // The order turns round by round.
    std::vector<double> times[kRuns], switches[kRuns];
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < kRuns; ++k) {
            int run = (k + round) % kRuns;
            bench::Usage usage = bench::FinishUsage(runs[run].start(), runs[run].label);
            times[run].push_back(usage.cpu);
            switches[run].push_back(usage.switches / runs[run].seconds);
        }
    }
    printf("CPU time (user + system, all the program's threads) and context switches per "
           "second, median of %d rounds, 44.1 kHz 16-bit stereo; load average %s before, %s "
           "after:\n",
           rounds, loadBefore.c_str(), LoadAverage().c_str());
    for (int run = 0; run < kRuns; ++run)
        printf("  %-60s %4.0f s %7.1f ms  %7.1f switches/s\n", runs[run].label, runs[run].seconds,
               bench::Median(times[run]) * 1e3, bench::Median(switches[run]));
    // Where the difference goes: start-up (the one-second runs, through less
    // straight) and each further second of audio (a long run less a
    // one-second run, over the seconds between them).
    auto perSecond = [&](int longer, int shorter) {
        return (bench::Median(times[longer]) - bench::Median(times[shorter])) /
               (runs[longer].seconds - 1) * 1e3;
    };
    printf("  start-up through the virtual device (h - g; j - i): %.1f; %.1f ms\n",
           bench::Median(Excess(times[7], times[6])) * 1e3,
           bench::Median(Excess(times[9], times[8])) * 1e3);
    printf("  each further second, straight and through: aplay %.2f and %.2f ms, arecord %.2f "
           "and %.2f ms\n",
           perSecond(0, 6), perSecond(1, 7), perSecond(4, 8), perSecond(5, 9));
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
