// The host's cost: CPU time (user + system, from wait4) of vcapture capturing
// and recording a stream to a WAV file, per second of 44.1 kHz 16-bit stereo
// audio, against the player's own (waveplay playing the same stream). The
// card runs in real time, as a person's would. Prints the medians of the
// rounds as a share of one core; the goal is under 1 % for the host.
#include "support/rounds.h"
#include "support/tools.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kUsage =
    "usage: bench_capture_cost [--seconds S] [--rounds N]\n"
    "CPU time of a capturing and recording host (vcapture) per second of\n"
    "44.1 kHz stereo, against the player's; S seconds in real time per round\n"
    "(default 5), N rounds (default 3).\n";

} // namespace

int main(int argc, char** argv) {
    int seconds = 5;
    bench::Options options{3, false, {{"--seconds", &seconds, 1, 3600}}};
    if (int code = bench::ParseOptions(argc, argv, kUsage, &options); code >= 0)
        return code;
    bench::RequirePrograms({"cardtool", "regserver", "waveplay", "vcapture"});
    bench::FreshRoot root; // before any child
    bench::SetUpRealTimePlayback(root);

    std::vector<double> host, player;
    std::string ready = root.File("host.ready");
    std::string wav = root.File("captured.wav");
    for (int round = 0; round < options.rounds; ++round) {
        unlink(ready.c_str());
        pid_t capture = bench::Start("vcapture", {"--card", "0", "--streams", "1", "--quiet",
                                                  "--mode", "single", "--ready", ready, wav});
        while (access(ready.c_str(), F_OK) != 0) {
            int status = 0;
            if (waitpid(capture, &status, WNOHANG) == capture)
                bench::Die("vcapture ended before it connected");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        double played =
            bench::Finish(bench::Start("waveplay", {"--device", "Virtual Device Playback", "--tone",
                                                    "440", "--seconds", std::to_string(seconds)}),
                          "waveplay");
        double captured = bench::Finish(capture, "vcapture");
        std::error_code error;
        if (std::filesystem::file_size(wav, error) < size_t(seconds) * 176400)
            bench::Die("the recording is short: the host lost audio");
        host.push_back(captured / seconds);
        player.push_back(played / seconds);
    }
    double h = bench::Median(host), p = bench::Median(player);
    printf("CPU time per second of 44.1 kHz 16-bit stereo, median of %d rounds of %d s:\n",
           options.rounds, seconds);
    printf("  host (vcapture, capturing and recording a WAV file)  %6.2f ms  (%.2f %% of a core)\n",
           h * 1e3, h * 100);
    printf(
        "  player (waveplay)                                     %6.2f ms  (%.2f %% of a core)\n",
        p * 1e3, p * 100);
    bench::RatioReport report("bench_capture_cost");
    report.Add("host / player, CPU time", bench::Ratios(host, player));
    char share[128];
    snprintf(share, sizeof share, "host %.2f %% of one core (goal: under 1 %%), %s", h * 100,
             h < 0.01 ? "met" : "NOT met");
    report.Note(share);
    report.Print();
    return 0;
}
