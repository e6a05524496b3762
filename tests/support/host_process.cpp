#include "support/host_process.h"

#include "support/test_root.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace test_support {

bool WaitUntilReady(const std::string& ready, const std::function<bool()>& running) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (access(ready.c_str(), F_OK) != 0 && running() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return access(ready.c_str(), F_OK) == 0;
}

HostProcess::HostProcess(const std::string& program, std::vector<std::string> args,
                         const std::string& input, const std::string& readyName) {
    std::string ready = InRoot(readyName);
    args.insert(args.end(), {"--ready", ready});
    Start(program, args, input, ready);
}

HostProcess::HostProcess(const Shell& shell, const std::string& readyName) {
    std::string ready = InRoot(readyName);
    std::string command = shell.command;
    for (size_t at; (at = command.find("READY")) != std::string::npos;)
        command.replace(at, 5, ready);
    Start("/bin/sh", {"-c", command}, "", ready);
}

void HostProcess::Start(const std::string& program, const std::vector<std::string>& args,
                        const std::string& input, const std::string& ready) {
    std::string in = ready + ".in";
    out_ = ready + ".out";
    err_ = ready + ".err";
    unlink(ready.c_str());
    std::ofstream(in, std::ios::binary) << input;
    // Files rather than pipes: nobody has to drain them while the test runs.
    pid_ = SpawnWithFiles(program, args, in, out_, err_);
    ready_ = WaitUntilReady(ready, [this] { return Running(); });
    EXPECT_TRUE(ready_) << program << " never connected: " << ReadFile(err_);
}

HostProcess::~HostProcess() {
    if (pid_ > 0)
        Finish();
}

bool HostProcess::Running() {
    if (pid_ <= 0)
        return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_)
        return true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
    return false;
}

RunResult HostProcess::Finish() {
    if (pid_ > 0)
        status_ = WaitExit(pid_, 60000);
    pid_ = -1;
    return {status_, ReadFile(out_), ReadFile(err_)};
}

RunResult HostProcess::Ended(int exitCode) {
    RunResult result = Finish();
    EXPECT_EQ(result.exitCode, exitCode) << result.err;
    return result;
}

void HostProcess::Kill() {
    if (pid_ > 0)
        kill(pid_, SIGKILL);
    Finish();
}

} // namespace test_support
