// The pass-through cost over ALSA: aplay's CPU time (user + system, all its
// threads, the plugin's and the driver's included) when it plays a WAV file
// through "Virtual Device Playback" (the ALSA plugin, the wave API, the
// driver, the ALSA card back end) into the paced test card, against aplay
// playing the same file straight into the test card. The two are
// interleaved, in alternating order, round by round; the ratio is the median
// of the rounds' own ratios. The goal is at most 1.05. The card runs in real
// time, so each run takes the file's length.
#include "alsa_machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double Aplay(const char* device) {
    using namespace alsa_bench;
    return Finish(Start("/usr/bin/aplay", {"-q", "-D", device, InRoot("tone.wav")}),
                  std::string("aplay -D ") + device);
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
    Aplay("testcard"); // untimed: caches warm, the registry in shape
    Aplay("virtual_playback");

    std::vector<double> straight, through, ratios;
    for (int round = 0; round < rounds; ++round) {
        double a = 0, b = 0;
        if (round % 2) {
            b = Aplay("virtual_playback");
            a = Aplay("testcard");
        } else {
            a = Aplay("testcard");
            b = Aplay("virtual_playback");
        }
        straight.push_back(a);
        through.push_back(b);
        ratios.push_back(b / a);
    }
    printf("aplay's CPU time (user + system), median of %d rounds, %.1f s of 44.1 kHz 16-bit "
           "stereo each:\n",
           rounds, seconds);
    printf("  (a) straight into the test card                      %7.1f ms\n",
           Median(straight) * 1e3);
    printf("  (b) through \"Virtual Device Playback\" into the card  %7.1f ms\n",
           Median(through) * 1e3);
    printf("b/a = %.3f (goal: at most 1.05; the median of the rounds' own ratios)\n",
           Median(ratios));
    RemoveMachine();
    return 0;
}
