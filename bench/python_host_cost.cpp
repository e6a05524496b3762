// The Python host's cost: CPU time (user + system, from wait4) of a Python
// capture host (virtual_wave_devices.Capture, MultiThreaded, the stream's raw
// bytes to standard output) per second of 44.1 kHz 16-bit stereo audio,
// against the C++ host doing the same (vcapture --mode multi -). The card runs
// in real time. Each host runs twice a round, for a stream of one second and
// one of S seconds: the difference of the two runs' CPU times over S - 1 s is
// the cost of the audio alone, without either program's start (the Python
// interpreter's is most of a short run), and that is what the goal holds: the
// Python host within 1.5 times the C++ one. The whole long runs are reported
// too.
#include "support/rounds.h"
#include "support/tools.h"

#include <morlenk/device_names.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kUsage =
    "usage: bench_python_host_cost [--seconds S] [--rounds N]\n"
    "CPU time of a Python capture host and of vcapture per second of 44.1 kHz\n"
    "stereo, both MultiThreaded; streams of 1 and S seconds in real time per\n"
    "host and round (default 30, at least 2), N rounds (default 3).\n";

// Starts a host, waits until it has connected; its process.
pid_t StartHost(const bench::FreshRoot& root, bool python) {
    std::string ready = root.File("host.ready");
    unlink(ready.c_str());
    pid_t host = -1;
    if (python) {
        std::string error;
        host = bench::StartProgram(PYTHON_EXECUTABLE, {PYTHON_HOST, ready}, "/dev/null", &error);
        if (host < 0)
            bench::Die(error);
    } else {
        host = bench::Start("vcapture", {"--card", "0", "--streams", "1", "--quiet", "--mode",
                                         "multi", "--ready", ready, "-"});
    }
    while (access(ready.c_str(), F_OK) != 0) {
        int status = 0;
        if (waitpid(host, &status, WNOHANG) == host)
            bench::Die(std::string(python ? "the Python host" : "vcapture") +
                       " ended before it connected" +
                       (python ? ":\n" + bench::ReadText(ready + ".error") : ""));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return host;
}

} // namespace

int main(int argc, char** argv) {
    int seconds = 30;
    bench::Options options{3, false, {{"--seconds", &seconds, 2, 3600}}};
    if (int code = bench::ParseOptions(argc, argv, kUsage, &options); code >= 0)
        return code;
    bench::RequirePrograms({"cardtool", "regserver", "waveplay", "vcapture"});
    bench::FreshRoot root; // before any child
    bench::SetUpRealTimePlayback(root);
    setenv("PYTHONPATH", PYTHON_PACKAGE_DIR, 1); // the build's package

    // One host's run with a stream of `length` seconds: its CPU time.
    auto run = [&](bool python, int length) {
        pid_t host = StartHost(root, python);
        bench::Finish(bench::Start("waveplay", {"--device", morlenk::kPlaybackDeviceName, "--tone",
                                                "440", "--seconds", std::to_string(length)}),
                      "waveplay");
        return bench::Finish(host, python ? "the Python host" : "vcapture");
    };
    // [side][round]: side 0 the C++ host, side 1 the Python host.
    std::vector<std::vector<double>> whole(2, std::vector<double>(size_t(options.rounds)));
    std::vector<std::vector<double>> audio =
        bench::Interleave(options.rounds, 2, [&](int round, int side) {
            double shorter = run(side == 1, 1), longer = run(side == 1, seconds);
            whole[size_t(side)][size_t(round)] = longer / seconds;
            return (longer - shorter) / (seconds - 1);
        });
    auto line = [](const char* what, double value) {
        printf("  %-46s %6.2f ms  (%.2f %% of a core)\n", what, value * 1e3, value * 100);
    };
    printf("CPU time per second of 44.1 kHz 16-bit stereo, median of %d rounds:\n", options.rounds);
    line("C++ host (vcapture --mode multi -), audio", bench::Median(audio[0]));
    line("Python host (Capture, mode \"multi\"), audio", bench::Median(audio[1]));
    line("C++ host, whole run of the long stream", bench::Median(whole[0]));
    line("Python host, whole run of the long stream", bench::Median(whole[1]));
    bench::RatioReport report("bench_python_host_cost");
    report.Add("Python host / C++ host, CPU time of the audio", bench::Ratios(audio[1], audio[0]),
               1.5);
    report.Add("Python host / C++ host, CPU time of a whole " + std::to_string(seconds) + " s run",
               bench::Ratios(whole[1], whole[0]));
    return report.Print() ? 0 : 1;
}
