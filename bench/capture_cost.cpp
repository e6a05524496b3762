// The host's cost: CPU time (user + system, from wait4) of vcapture capturing
// and recording a stream to a WAV file, per second of 44.1 kHz 16-bit stereo
// audio, against the player's own (waveplay playing the same stream). The
// card runs in real time, as a person's would. Prints the medians of the
// rounds as a share of one core; the goal is under 1 % for the host.
#include <platform/root.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path g_bin;
fs::path g_root;

[[noreturn]] void Die(const std::string& why) {
    fprintf(stderr, "bench_capture_cost: %s\n", why.c_str());
    exit(1);
}

pid_t Start(std::vector<std::string> args) {
    std::string program = (g_bin / args[0]).string();
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    int failed = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        Die("cannot start " + program + ": " + strerror(failed));
    return child;
}

// The child's CPU seconds; dies when it failed.
double Finish(pid_t child, const std::string& what) {
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Die(what + " failed");
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void Run(const std::vector<std::string>& args) {
    Finish(Start(args), args[0]);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    int seconds = 5, rounds = 3;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = atoi(argv[++i]);
        } else {
            FILE* out = strcmp(argv[i], "--help") == 0 ? stdout : stderr;
            fprintf(out, "usage: bench_capture_cost [--seconds S] [--rounds N]\n"
                         "CPU time of a capturing and recording host (vcapture) per second of\n"
                         "44.1 kHz stereo, against the player's; S seconds in real time per round\n"
                         "(default 5), N rounds (default 3).\n");
            return out == stdout ? 0 : 2;
        }
    }
    if (seconds < 1 || rounds < 1)
        Die("--seconds and --rounds need positive numbers");
    std::error_code error;
    g_bin = fs::read_symlink("/proc/self/exe", error).parent_path().parent_path() / "bin";
    for (const char* tool : {"cardtool", "regserver", "waveplay", "vcapture"})
        if (access((g_bin / tool).c_str(), X_OK) != 0)
            Die("no " + (g_bin / tool).string() + "; build the benchmark's target first");
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/platform-bench-XXXXXX";
    if (!mkdtemp(pattern.data()))
        Die("cannot make a platform root: " + std::string(strerror(errno)));
    g_root = pattern;
    setenv(platform::kRootVariable, g_root.c_str(), 1);
    Run({"cardtool", "add", "--name", "Speakers", "--play", "--record", "--speed", "1", "--sink",
         "discard"});
    Run({"regserver", "Tolvane.dll"});

    std::vector<double> host, player;
    std::string ready = (g_root / "host.ready").string();
    std::string wav = (g_root / "captured.wav").string();
    for (int round = 0; round < rounds; ++round) {
        unlink(ready.c_str());
        pid_t capture = Start({"vcapture", "--card", "0", "--streams", "1", "--quiet", "--mode",
                               "single", "--ready", ready, wav});
        while (access(ready.c_str(), F_OK) != 0) {
            int status = 0;
            if (waitpid(capture, &status, WNOHANG) == capture)
                Die("vcapture ended before it connected");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        double played = Finish(Start({"waveplay", "--device", "Virtual Device Playback", "--tone",
                                      "440", "--seconds", std::to_string(seconds)}),
                               "waveplay");
        double captured = Finish(capture, "vcapture");
        if (fs::file_size(wav, error) < size_t(seconds) * 176400)
            Die("the recording is short: the host lost audio");
        host.push_back(captured / seconds);
        player.push_back(played / seconds);
    }
    double h = Median(host), p = Median(player);
    printf("CPU time per second of 44.1 kHz 16-bit stereo, median of %d rounds of %d s:\n", rounds,
           seconds);
    printf("  host (vcapture, capturing and recording a WAV file)  %6.2f ms  (%.2f %% of a core)\n",
           h * 1e3, h * 100);
    printf(
        "  player (waveplay)                                     %6.2f ms  (%.2f %% of a core)\n",
        p * 1e3, p * 100);
    printf("host / player = %.2f; host %.2f %% of one core (goal: under 1 %%)\n", h / p, h * 100);
    const platform::Root& machine = platform::TheRoot();
    if (machine.ok)
        fs::remove_all(machine.objects, error);
    fs::remove_all(g_root, error);
    return 0;
}
