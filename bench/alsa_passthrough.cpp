// The pass-through cost over ALSA: aplay's CPU time (user + system, all its
// threads, the plugin's and the driver's included) when it plays a WAV file
// through "Virtual Device Playback" (the ALSA plugin, the wave API, the
// driver, the ALSA card back end) into the paced test card, against aplay
// playing the same file straight into the test card. The runs are
// interleaved, in a turning order, round by round; a ratio is the median of
// the rounds' own ratios. The goal is at most 1.05. Behind the virtual device
// the card moves 10 ms periods while aplay by itself writes in periods of
// 125 ms, so the pair is also run with aplay held to 10 ms periods. The card
// runs in real time: each run takes the file's length.
#include "alsa_machine.h"
#include "support/rounds.h"
#include "support/tools.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// aplay's own choice of periods (a quarter of half a second), or 10 ms ones
// like the card's behind the virtual device.
double Aplay(const char* device, bool shortPeriods) {
    using namespace alsa_bench;
    std::vector<std::string> args = {"-q", "-D", device};
    if (shortPeriods)
        args.insert(args.end(), {"--period-time=10000", "--buffer-time=40000"});
    args.push_back(InRoot("tone.wav"));
    return bench::Finish(Start("/usr/bin/aplay", args), std::string("aplay -D ") + device);
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    double seconds = 2;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--rounds") && i + 1 < argc && atoi(argv[i + 1]) > 0) {
            rounds = atoi(argv[++i]);
        } else if (!strcmp(argv[i], "--seconds") && i + 1 < argc && atof(argv[i + 1]) > 0 &&
                   atof(argv[i + 1]) <= 600) {
            seconds = atof(argv[++i]);
        } else {
            bool help = !strcmp(argv[i], "--help");
            fputs("usage: bench_alsa_passthrough [--rounds N] [--seconds S]\n"
                  "  (default: 7 rounds of two runs of a 2 s file)\n",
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
    std::vector<double> times[4], ratios[2];
    for (int round = 0; round < rounds; ++round) {
        double t[4];
        for (int k = 0; k < 4; ++k) {
            int run = (k + round) % 4;
            t[run] = Aplay(devices[run % 2], run >= 2);
        }
        for (int run = 0; run < 4; ++run)
            times[run].push_back(t[run]);
        ratios[0].push_back(t[1] / t[0]);
        ratios[1].push_back(t[3] / t[2]);
    }
    printf("aplay's CPU time (user + system, all its threads), median of %d rounds, %.1f s of "
           "44.1 kHz 16-bit stereo each:\n",
           rounds, seconds);
    const char* const labels[] = {
        "(a) straight into the test card, aplay's periods",
        "(b) through \"Virtual Device Playback\", aplay's periods",
        "(c) straight into the test card, 10 ms periods",
        "(d) through \"Virtual Device Playback\", 10 ms periods",
    };
    for (int run = 0; run < 4; ++run)
        printf("  %-58s %7.1f ms\n", labels[run], bench::Median(times[run]) * 1e3);
    bench::RatioReport report("bench_alsa_passthrough");
    report.Add("b/a", ratios[0], 1.05);
    report.Add("d/c (the same periods on both sides)", ratios[1]);
    report.Print();
    RemoveMachine();
    return 0;
}
