#include "support/tools.h"

#include "support/card_choice.h"

#include <fcntl.h>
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

fs::path ProgramFolder() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error)
        Die("cannot find this program: " + error.message());
    return self.parent_path().parent_path() / "bin";
}

} // namespace

void Die(const std::string& why) {
    fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.c_str());
    exit(1);
}

void RequirePrograms(const std::vector<std::string>& programs) {
    for (const std::string& program : programs)
        if (access((ProgramFolder() / program).c_str(), X_OK) != 0)
            Die("no " + (ProgramFolder() / program).string() + "; build the benchmark's target");
}

pid_t StartProgram(const std::string& path, const std::vector<std::string>& args,
                   const std::string& output, std::string* error) {
    std::vector<std::string> copies(args);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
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
    int failed = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) {
        *error = "cannot start " + path + ": " + strerror(failed);
        return -1;
    }
    return pid;
}

pid_t Start(const std::string& tool, const std::vector<std::string>& args,
            const std::string& output) {
    std::string error;
    pid_t pid = StartProgram((ProgramFolder() / tool).string(), args, output, &error);
    if (pid < 0)
        Die(error);
    return pid;
}

pid_t StartPiped(const std::string& program, const std::vector<std::string>& args, int* input,
                 int* errors) {
    std::string path = (ProgramFolder() / program).string();
    std::vector<std::string> copies(args);
    std::vector<char*> argv{path.data()};
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int in[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        Die(std::string("cannot make a pipe: ") + strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = 0;
    int failed = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(err[1]);
    if (failed)
        Die("cannot start " + path + ": " + strerror(failed));
    *input = in[1];
    *errors = err[0];
    return pid;
}

Usage FinishUsage(pid_t pid, const std::string& what) {
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        Die("cannot wait for " + what);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Die(what + " failed (status " + std::to_string(status) + ")");
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime),
            double(usage.ru_nvcsw) + double(usage.ru_nivcsw)};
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
    std::string output = root.File("tool.out");
    Finish(Start(program, args, output), program + " " + (args.empty() ? "" : args[0]));
    std::string text = ReadText(output);
    fs::remove(output);
    return text;
}

std::string SetUpVirtualPlayback(const FreshRoot& root, const std::string& card) {
    std::string listing =
        Run(root, "cardtool",
            {"add", "--name", card, "--play", "--record", "--speed", "0", "--sink", "discard"});
    std::string id, render;
    std::istringstream lines(listing);
    lines >> id;
    for (std::string word, rest; lines >> word && std::getline(lines, rest);)
        if (word == "render")
            render = rest.substr(rest.find_first_not_of(' '));
    if (id.empty() || render.empty())
        Die("cardtool printed no card id or render endpoint:\n" + listing);
    Run(root, "regtool",
        {"set", "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32", "wave2", "sz",
         "Morlenk.DLL"});
    for (const auto& args : test_support::ChoiceCommands(true, render, card))
        Run(root, "regtool", args);
    std::ofstream(root.File("platform.conf"), std::ios::app) << "ui.backend = headless\n";
    return id;
}

void SetUpRealTimePlayback(const FreshRoot& root) {
    Run(root, "cardtool",
        {"add", "--name", "Speakers", "--play", "--record", "--speed", "1", "--sink", "discard"});
    Run(root, "regserver", {"Tolvane.dll"});
}

} // namespace bench
