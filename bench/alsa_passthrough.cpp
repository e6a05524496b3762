// The pass-through cost over ALSA: aplay's CPU time (user + system, all its
// threads, the plugin's and the driver's included) when it plays a WAV file
// through "Virtual Device Playback" (the ALSA plugin, the wave API, the
// driver, the ALSA card back end) into the paced test card, against aplay
// playing the same file straight into the test card. The runs are
// interleaved, in a turning order, round by round; a ratio is the median of
// the rounds' own ratios. The goal is at most 1.5 at aplay's own periods
// (start-up, which aplay straight into the card does not have, is part of
// it: 10 s files keep it from ruling the figure). Context switches per
// second are shown beside the CPU: they are where the cost goes when the
// card behind the virtual device moves shorter periods than aplay writes.
// The pair is also run with aplay held to 10 ms periods. The card runs in
// real time: each run takes the file's length.
#include "alsa_machine.h"
#include "support/rounds.h"
#include "support/tools.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// aplay's own choice of periods (a quarter of half a second), or 10 ms ones
// like the card's behind the virtual device.
bench::Usage Aplay(const char* device, bool shortPeriods) {
    using namespace alsa_bench;
    std::vector<std::string> args = {"-q", "-D", device};
    if (shortPeriods)
        args.insert(args.end(), {"--period-time=10000", "--buffer-time=40000"});
    args.push_back(InRoot("tone.wav"));
    return bench::FinishUsage(Start("/usr/bin/aplay", args), std::string("aplay -D ") + device);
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
                  "  (default: 5 rounds of four runs of a 10 s file)\n",
                  help ? stdout : stderr);
            return help ? 0 : 2;
        }
    }
    using namespace alsa_bench;
    MakeMachine("bench_alsa_passthrough");
    WriteTone(InRoot("tone.wav"), seconds);
    Aplay("testcard", false); // untimed: caches warm, the registry in shape
    Aplay("virtual_playback", false);

    // Four runs a round: (a) straight, (b) through, with aplay's periods; (c)
    // and (d) the same with 10 ms periods. The order turns round by round.
    const char* const devices[] = {"testcard", "virtual_playback"};
    std::vector<double> times[4], switches[4], ratios[2];
    for (int round = 0; round < rounds; ++round) {
        bench::Usage t[4];
        for (int k = 0; k < 4; ++k) {
            int run = (k + round) % 4;
            t[run] = Aplay(devices[run % 2], run >= 2);
        }
        for (int run = 0; run < 4; ++run) {
            times[run].push_back(t[run].cpu);
            switches[run].push_back(t[run].switches / seconds);
        }
        ratios[0].push_back(t[1].cpu / t[0].cpu);
        ratios[1].push_back(t[3].cpu / t[2].cpu);
    }
    printf("aplay's CPU time (user + system, all its threads) and context switches per second, "
           "median of %d rounds, %.1f s of 44.1 kHz 16-bit stereo each:\n",
           rounds, seconds);
    const char* const labels[] = {
        "(a) straight into the test card, aplay's periods",
        "(b) through \"Virtual Device Playback\", aplay's periods",
        "(c) straight into the test card, 10 ms periods",
        "(d) through \"Virtual Device Playback\", 10 ms periods",
    };
    for (int run = 0; run < 4; ++run)
        printf("  %-58s %7.1f ms  %7.1f switches/s\n", labels[run], bench::Median(times[run]) * 1e3,
               bench::Median(switches[run]));
    bench::RatioReport report("bench_alsa_passthrough");
    report.Add("b/a", ratios[0], 1.5);
    report.Add("d/c (the same periods on both sides)", ratios[1]);
    report.Add("b/a, context switches", bench::Ratios(switches[1], switches[0]));
    report.Print();
    RemoveMachine();
    return 0;
}
