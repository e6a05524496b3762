// The pass-through overhead of "Virtual Device Playback": the player's CPU
// time (user + system, from wait4) when it plays a WAV file through the
// virtual device, with no host and with a host capturing in a process of its
// own, against the same file played straight to the card the virtual device
// plays on. The card runs at speed 0, so a run costs only CPU, never waiting. The
// three configurations are interleaved round by round, in a rotating order so
// that none always runs first; the player is the same program with the same
// file, buffers and callback in all three, so only the device differs. A file
// rather than a generated tone: generating one would cost the player far more
// than playing it and hide what the device adds. Prints the medians, and as the ratios b/a and c/a
// the medians of each round's own ratios; the goals are at most 1.05 without a host and 1.15 with
// one.
//
// Everything happens in a fresh platform root, set up with the project's own
// tools: a card, the driver listed after wdmaud.drv, the stored choice of
// that card for playback, and the headless UI so no dialog can wait.
#include <platform/root.h>
#include <support/wave_images.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 15;
constexpr int kSeconds = 60; // of 44.1 kHz 16-bit stereo: about 10 MB per run
constexpr int kRate = 44100;
constexpr int kFrameBytes = 4; // 16-bit stereo
constexpr const char* kBuffers = "4";
constexpr const char* kBufferSize = "17640"; // a tenth of a second
constexpr const char* kCallback = "function";

fs::path g_bin;   // build/bin, next to this program's build/bench
fs::path g_root;  // the platform root of this run
pid_t g_host = 0; // a host that is running, ended if the run fails

// The root and the folder of its named objects.
void RemoveRoot() {
    if (g_root.empty())
        return; // not made yet; asking for the root would make the default one
    std::error_code ignored;
    const platform::Root& root = platform::TheRoot();
    if (root.ok)
        fs::remove_all(root.objects, ignored);
    fs::remove_all(g_root, ignored);
}

[[noreturn]] void Die(const std::string& why) {
    fprintf(stderr, "bench_passthrough: %s\n", why.c_str());
    if (g_host > 0)
        kill(g_host, SIGKILL);
    RemoveRoot();
    exit(1);
}

// Starts a tool of build/bin with its standard output going to the file
// output (or nowhere) and its standard error nowhere.
pid_t Start(const std::string& tool, const std::vector<std::string>& args,
            const std::string& output = "/dev/null") {
    std::string program = (g_bin / tool).string();
    std::vector<char*> argv{program.data()};
    std::vector<std::string> copies(args);
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error)
        Die("cannot start " + program + ": " + strerror(error));
    return pid;
}

// Waits for a child; its CPU time in seconds. A child that failed ends the run.
double Finish(pid_t pid, const std::string& what) {
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        Die("cannot wait for " + what);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Die(what + " failed (status " + std::to_string(status) + ")");
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string Read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a set-up tool to its end; its standard output.
std::string Tool(const std::string& tool, const std::vector<std::string>& args) {
    fs::path output = g_root / "tool.out";
    Finish(Start(tool, args, output.string()), tool + " " + (args.empty() ? "" : args[0]));
    std::string text = Read(output);
    fs::remove(output);
    return text;
}

void SetUp() {
    std::string card = Tool("cardtool", {"add", "--name", "Speakers", "--play", "--record",
                                         "--speed", "0", "--sink", "discard"});
    std::string render;
    std::istringstream lines(card);
    for (std::string word, rest; lines >> word && std::getline(lines, rest);)
        if (word == "render")
            render = rest.substr(rest.find_first_not_of(' '));
    if (render.empty())
        Die("cardtool printed no render endpoint:\n" + card);
    Tool("regtool", {"set", "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32",
                     "wave2", "sz", "Morlenk.DLL"});
    const char* settings = "HKCU\\Software\\Veldroc\\Morlenk";
    Tool("regtool", {"set", settings, "DevNode_play", "sz", render});
    Tool("regtool", {"set", settings, "FriendlyName_play", "sz", "Speakers"});
    std::ofstream(g_root / "platform.conf", std::ios::app) << "ui.backend = headless\n";
}

// A 440 Hz tone as a canonical 16-bit stereo PCM WAV file.
void WriteWave(const fs::path& path) {
    const uint32_t frames = uint32_t(kSeconds) * kRate;
    const uint32_t dataBytes = frames * kFrameBytes;
    std::vector<int16_t> samples(size_t(frames) * 2);
    for (uint32_t n = 0; n < frames; ++n)
        samples[2 * n] = samples[2 * n + 1] =
            int16_t(std::lround(16383 * std::sin(2 * M_PI * 440 * double(n) / kRate)));
    using namespace wave_images;
    std::string data(reinterpret_cast<const char*>(samples.data()), dataBytes);
    std::ofstream out(path, std::ios::binary);
    out << Riff(Fmt(Format(WAVE_FORMAT_PCM, 2, kRate, 16)) + Chunk("data", data));
    if (!out)
        Die("cannot write " + path.string());
}

double Play(const char* device) {
    return Finish(
        Start("waveplay", {"--device", device, "--buffers", kBuffers, "--buffer-size", kBufferSize,
                           "--callback", kCallback, (g_root / "tone.wav").string()}),
        std::string("waveplay on ") + device);
}

// A capturing host, started and connected before the player and gone after
// it; the bytes it captured.
struct HostRun {
    double player = 0;
    unsigned long long captured = 0;
};

HostRun PlayWithHost() {
    static int number = 0;
    fs::path ready = g_root / ("ready." + std::to_string(++number));
    fs::path report = g_root / "host.out";
    pid_t host = g_host = Start(
        "channelhost", {"capture", "/dev/null", "--ready", ready.string(), "--timeout-ms", "30000"},
        report.string());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(ready)) {
        int status = 0;
        if (waitpid(host, &status, WNOHANG) == host) {
            g_host = 0;
            Die("channelhost ended before it was ready");
        }
        if (std::chrono::steady_clock::now() > deadline)
            Die("channelhost was not ready within 30 s");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    HostRun run;
    run.player = Play("Virtual Device Playback");
    g_host = 0; // Finish dies on a failed host, which has then ended anyway
    Finish(host, "channelhost");
    std::string text = Read(report);
    size_t at = text.find("stream closed: ");
    if (at != std::string::npos)
        run.captured = strtoull(text.c_str() + at + strlen("stream closed: "), nullptr, 10);
    return run;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

const char* const kUsage = "usage: bench_passthrough [--rounds N] [--verbose]\n"
                           "  --rounds N  rounds of the three configurations (default 15)\n"
                           "  --verbose   also print every round's times\n";

} // namespace

int main(int argc, char** argv) {
    int rounds = kRounds;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--verbose") == 0) {
            verbose = true;
        } else if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = atoi(argv[++i]);
            if (rounds < 1) {
                fputs(kUsage, stderr);
                return 2;
            }
        } else {
            fputs(kUsage, strcmp(argv[i], "--help") == 0 ? stdout : stderr);
            return strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error)
        Die("cannot find this program: " + error.message());
    g_bin = self.parent_path().parent_path() / "bin";
    for (const char* tool : {"cardtool", "regtool", "waveplay", "channelhost"})
        if (access((g_bin / tool).c_str(), X_OK) != 0)
            Die("no " + (g_bin / tool).string() + "; build the benchmark's target first");

    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/platform-bench-XXXXXX";
    if (!mkdtemp(pattern.data()))
        Die("cannot make a platform root under " + pattern + ": " + strerror(errno));
    g_root = pattern;
    setenv("PLATFORM_ROOT", g_root.c_str(), 1);
    SetUp();
    WriteWave(g_root / "tone.wav");

    // One untimed run of each first: files cached, the registry's database in shape.
    Play("Speakers");
    Play("Virtual Device Playback");
    PlayWithHost();

    std::vector<double> straight, alone, hosted, captured;
    const double played = double(kSeconds) * kRate * kFrameBytes;
    for (int round = 0; round < rounds; ++round)
        for (int i = 0; i < 3; ++i)
            switch ((round + i) % 3) {
            case 0:
                straight.push_back(Play("Speakers"));
                break;
            case 1:
                alone.push_back(Play("Virtual Device Playback"));
                break;
            default: {
                HostRun run = PlayWithHost();
                hosted.push_back(run.player);
                captured.push_back(double(run.captured) / played);
            }
            }

    // The ratios are the medians of each round's own ratios: a round's three
    // runs are close in time, so a change in the machine's load between
    // rounds cancels out of them.
    std::vector<double> aloneRatios, hostedRatios;
    for (int round = 0; round < rounds; ++round) {
        aloneRatios.push_back(alone[round] / straight[round]);
        hostedRatios.push_back(hosted[round] / straight[round]);
        if (verbose)
            printf("round %2d: (a) %6.1f  (b) %6.1f  (c) %6.1f ms\n", round, straight[round] * 1e3,
                   alone[round] * 1e3, hosted[round] * 1e3);
    }
    double a = Median(straight), b = Median(alone), c = Median(hosted);
    printf("player CPU time (user + system), median of %d rounds, %d s of 44.1 kHz 16-bit "
           "stereo each:\n",
           rounds, kSeconds);
    printf("  (a) straight to the card                        %7.1f ms\n", a * 1e3);
    printf("  (b) through the virtual device, no host         %7.1f ms\n", b * 1e3);
    printf("  (c) through the virtual device, host capturing  %7.1f ms  (the host got %.0f %% "
           "of the bytes)\n",
           c * 1e3, Median(captured) * 100);
    printf("b/a = %.3f (goal: at most 1.05; the ratio of the medians: %.3f)\n", Median(aloneRatios),
           b / a);
    printf("c/a = %.3f (goal: at most 1.15; the ratio of the medians: %.3f)\n",
           Median(hostedRatios), c / a);
    printf("(b/a and c/a are medians of the rounds' own ratios)\n");

    RemoveRoot();
    return 0;
}
