// The host's cost: CPU time (user + system, from wait4) of vcapture capturing
// and recording a stream to a WAV file, per second of 44.1 kHz 16-bit stereo
// audio, against a reference host doing the same job (channelhost writing
// the channel's bytes to a file) in interleaved rounds, and beside the
// player's own (waveplay playing the stream). The card runs in real time, as
// a person's would. Prints the medians of the rounds as a share of one core;
// the goal is under 1 % for the host.
#include "support/rounds.h"
#include "support/tools.h"

#include <morlenk/device_names.h>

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
    "44.1 kHz stereo, against a plain reader of the channel (channelhost) and\n"
    "beside the player's; S seconds in real time per round (default 5), N rounds\n"
    "(default 3).\n";

} // namespace

int main(int argc, char** argv) {
    int seconds = 5;
    bench::Options options{3, false, {{"--seconds", &seconds, 1, 3600}}};
    if (int code = bench::ParseOptions(argc, argv, kUsage, &options); code >= 0)
        return code;
    bench::RequirePrograms({"cardtool", "regserver", "waveplay", "vcapture", "channelhost"});
    bench::FreshRoot root; // before any child
    bench::SetUpRealTimePlayback(root);

    // The reference host does the same job with nothing above the channel:
    // channelhost, a plain reader writing the raw bytes to a file.
    struct Host {
        const char* name;
        const char* program;
        std::vector<std::string> args;
    };
    std::string ready = root.File("host.ready");
    std::string wav = root.File("captured.wav");
    std::string raw = root.File("captured.raw");
    const Host hosts[] = {
        {"vcapture",
         "vcapture",
         {"--card", "0", "--streams", "1", "--quiet", "--mode", "single", "--ready", ready, wav}},
        {"channelhost", "channelhost", {"capture", raw, "--streams", "1", "--ready", ready}},
    };
    const std::string outputs[] = {wav, raw};
    std::vector<double> players[2];
    std::vector<std::vector<double>> host =
        bench::Interleave(options.rounds, 2, [&](int, int side) {
            unlink(ready.c_str());
            pid_t capture = bench::Start(hosts[side].program, hosts[side].args);
            while (access(ready.c_str(), F_OK) != 0) {
                int status = 0;
                if (waitpid(capture, &status, WNOHANG) == capture)
                    bench::Die(std::string(hosts[side].name) + " ended before it connected");
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            double played = bench::Finish(
                bench::Start("waveplay", {"--device", morlenk::kPlaybackDeviceName, "--tone", "440",
                                          "--seconds", std::to_string(seconds)}),
                "waveplay");
            double captured = bench::Finish(capture, hosts[side].name);
            std::error_code error;
            if (std::filesystem::file_size(outputs[side], error) < size_t(seconds) * 176400)
                bench::Die(std::string("the recording is short: ") + hosts[side].name +
                           " lost audio");
            players[side].push_back(played / seconds);
            return captured / seconds;
        });
    double h = bench::Median(host[0]), r = bench::Median(host[1]);
    printf("CPU time per second of 44.1 kHz 16-bit stereo, median of %d rounds of %d s:\n",
           options.rounds, seconds);
    printf("  host (vcapture, capturing and recording a WAV file)  %6.2f ms  (%.2f %% of a core)\n",
           h * 1e3, h * 100);
    printf("  reference (channelhost, the channel to a raw file)   %6.2f ms  (%.2f %% of a core)\n",
           r * 1e3, r * 100);
    printf("  player (waveplay), beside vcapture                   %6.2f ms  (%.2f %% of a core)\n",
           bench::Median(players[0]) * 1e3, bench::Median(players[0]) * 100);
    bench::RatioReport report("bench_capture_cost");
    report.Add("vcapture / channelhost, CPU time", bench::Ratios(host[0], host[1]));
    report.Add("vcapture / the player beside it, CPU time", bench::Ratios(host[0], players[0]));
    char share[128];
    snprintf(share, sizeof share, "host %.2f %% of one core (goal: under 1 %%), %s", h * 100,
             h < 0.01 ? "met" : "NOT met");
    report.Note(share);
    report.Print();
    return 0;
}
