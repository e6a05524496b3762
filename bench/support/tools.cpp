/*
 * Runs the project's programs as children, measures what they cost, and uses them to fill a fresh
 * root with simulated cards. Start, StartProgram and StartPiped are thin layers over
 * StartWithPipes, which does the spawning. The pid they give goes to Finish, FinishUsage or
 * WaitUsage, which reap the child and return its usage. Run joins start and finish and hands back
 * the output as text, and the set-up functions are built from Run calls. A failed start or child
 * ends the run through Die, except that StartWithPipes and StartProgram return the reason and
 * WaitUsage leaves the status to its caller.
 */
#include "support/tools.h"

#include "support/card_choice.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace bench {
namespace {

namespace fs = std::filesystem;

// For a benchmark at build/bench/x the two parent steps give build, so the result is build/bin
// whatever the current folder is.
fs::path ProgramFolder() {
    return fs::path(SelfPath()).parent_path().parent_path() / "bin";
}

} // namespace

std::string SelfPath() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error)
        Die("cannot find this program: " + error.message());
    return self.string();
}

// exit() runs the exit handlers but does not unwind the stack, so destructors of the callers'
// local objects do not run.
void Die(const std::string& why) {
    fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.c_str());
    exit(1);
}

void RequirePrograms(const std::vector<std::string>& programs) {
    for (const std::string& program : programs)
        if (access((ProgramFolder() / program).c_str(), X_OK) != 0)
            Die("no " + (ProgramFolder() / program).string() + "; build the benchmark's target");
}

pid_t Start(const std::string& tool, const std::vector<std::string>& args,
            const std::string& output) {
    std::string error;
    pid_t pid = StartProgram((ProgramFolder() / tool).string(), args, output, &error);
    if (pid < 0)
        Die(error);
    return pid;
}

pid_t StartWithPipes(const std::string& path, const std::vector<std::string>& args,
                     const Pipes& pipes, std::string* error) {
    // argv takes writable strings, hence the copies. They must outlive the spawn, because argv
    // holds pointers into them.
    std::vector<std::string> copies(args);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Each stream: the child's end of a new pipe, or the file.
    int* ends[3] = {pipes.input, pipes.output, pipes.errors};
    const char* files[3] = {"/dev/null", pipes.outputFile.c_str(), pipes.errorsFile.c_str()};
    // -1 marks a pipe that was not made, so the clean-up below knows what there is to close.
    int made[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    bool piped = true;
    for (int stream = 0; stream < 3; ++stream) {
        if (!ends[stream]) {
            posix_spawn_file_actions_addopen(&actions, stream, files[stream],
                                             stream == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
            continue;
        }
        // After one failure the && makes no further pipe, and the spawn is skipped. O_CLOEXEC
        // closes the original ends in the child at exec, while the copy made by dup2 stays open.
        // Otherwise the child would hold the writing end of its own input and never see that input
        // end.
        piped = piped && pipe2(made[stream], O_CLOEXEC) == 0;
        posix_spawn_file_actions_adddup2(&actions, made[stream][stream == 0 ? 0 : 1], stream);
    }
    pid_t pid = -1;
    int failed =
        piped ? posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) : errno;
    posix_spawn_file_actions_destroy(&actions);
    for (int stream = 0; stream < 3; ++stream) {
        if (!ends[stream] || made[stream][0] < 0)
            continue;
        // End 0 of a pipe reads and end 1 writes. The child's end is closed here, or reading its
        // output would not reach an end after it exits. When the start failed both ends are closed
        // and the caller's variable stays as it was.
        int mine = stream == 0 ? 1 : 0;
        close(made[stream][1 - mine]);
        if (failed)
            close(made[stream][mine]);
        else
            *ends[stream] = made[stream][mine];
    }
    if (failed) {
        *error = "cannot start " + path + ": " + strerror(failed);
        return -1;
    }
    return pid;
}

pid_t StartProgram(const std::string& path, const std::vector<std::string>& args,
                   const std::string& output, std::string* error) {
    return StartWithPipes(path, args, {.outputFile = output}, error);
}

// The caller owns both ends: closing *input is what lets the program see the end of its input.
pid_t StartPiped(const std::string& program, const std::vector<std::string>& args, int* input,
                 int* errors) {
    std::string error;
    pid_t pid = StartWithPipes((ProgramFolder() / program).string(), args,
                               {.input = input, .errors = errors}, &error);
    if (pid < 0)
        Die(error);
    return pid;
}

double ProcessCpu(pid_t pid) {
    // schedstat's first field: nanoseconds on a CPU, per thread.
    double seconds = 0;
    std::error_code error;
    // Only threads alive now are listed, so the time of ended threads is missing and a later sum
    // can be smaller. A thread that ends before its schedstat is read adds 0.
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        double nanoseconds = 0;
        std::ifstream(task.path() / "schedstat") >> nanoseconds;
        seconds += nanoseconds / 1e9;
    }
    return seconds;
}

Usage WaitUsage(pid_t pid, int timeoutMs, int* status) {
    rusage usage{};
    pid_t waited = 0;
    // Asked every 10 ms, so that the waiting costs the machine next to nothing.
    for (int slept = 0; timeoutMs >= 0 && (waited = wait4(pid, status, WNOHANG, &usage)) == 0;
         slept += 10) {
        // With timeoutMs 25 the child is asked at about 0, 10, 20 and 30 ms, and killed at 30. The
        // loop goes on until wait4 has reaped it, and until then its pid cannot pass to another
        // process.
        if (slept >= timeoutMs)
            kill(pid, SIGKILL);
        usleep(10000);
    }
    // A negative timeout skips the loop and blocks here.
    if (waited == 0 || timeoutMs < 0)
        waited = wait4(pid, status, 0, &usage);
    if (waited != pid)
        Die("cannot wait for child " + std::to_string(pid));
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime),
            double(usage.ru_nvcsw) + double(usage.ru_nivcsw)};
}

Usage FinishUsage(pid_t pid, const std::string& what) {
    int status = 0;
    Usage usage = WaitUsage(pid, -1, &status);
    // Death by a signal counts as failure too. The message shows the raw wait status, so exit code
    // 2 reads as 512.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Die(what + " failed (status " + std::to_string(status) + ")");
    return usage;
}

double Finish(pid_t pid, const std::string& what) {
    return FinishUsage(pid, what).cpu;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Run(const FreshRoot& root, const std::string& program,
                const std::vector<std::string>& args) {
    // Each run with this root writes the same file, so two runs must not overlap.
    std::string output = root.File("tool.out");
    Finish(Start(program, args, output), program + " " + (args.empty() ? "" : args[0]));
    std::string text = ReadText(output);
    fs::remove(output);
    return text;
}

std::string SetUpVirtualDevices(const FreshRoot& root, const std::string& card,
                                const std::vector<std::string>& cardOptions) {
    std::vector<std::string> add{"add", "--name", card, "--play", "--record"};
    add.insert(add.end(), cardOptions.begin(), cardOptions.end());
    std::string listing = Run(root, "cardtool", add);
    std::string id, render, capture;
    std::istringstream lines(listing);
    lines >> id;
    // The first word is the id; each later line is a key and its value. "render   Card One" gives
    // "Card One": leading spaces go, inner ones stay. Lines with other keys are skipped.
    for (std::string word, rest; lines >> word && std::getline(lines, rest);) {
        if (word == "render")
            render = rest.substr(rest.find_first_not_of(' '));
        else if (word == "capture")
            capture = rest.substr(rest.find_first_not_of(' '));
    }
    if (id.empty() || render.empty() || capture.empty())
        Die("cardtool printed no card id or endpoints:\n" + listing);
    Run(root, "regtool",
        {"set", "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32", "wave2", "sz",
         "Morlenk.DLL"});
    // Needs the endpoints parsed above, so the card has to be added first: render serves playback,
    // capture serves recording.
    for (bool playback : {true, false})
        for (const auto& args :
             test_support::ChoiceCommands(playback, playback ? render : capture, card))
            Run(root, "regtool", args);
    std::ofstream(root.File("platform.conf"), std::ios::app) << "ui.backend = headless\n";
    return id;
}

std::string SetUpVirtualPlayback(const FreshRoot& root, const std::string& card) {
    return SetUpVirtualDevices(root, card, {"--speed", "0", "--sink", "discard"});
}

void SetUpRealTimePlayback(const FreshRoot& root) {
    Run(root, "cardtool",
        {"add", "--name", "Speakers", "--play", "--record", "--speed", "1", "--sink", "discard"});
    Run(root, "regserver", {"Tolvane.dll"});
}

} // namespace bench
