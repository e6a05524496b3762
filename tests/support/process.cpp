/*
 * Starts children with posix_spawn or fork and turns the way they end into one int. A program name
 * is resolved and its argument vector built before each spawn, and the pid that results is reaped
 * by WaitExit, which Run also calls once it has drained the child's pipes. Both keep their
 * time-outs as deadlines on a shared monotonic clock. Gate stands apart: a pipe made before a
 * fork, carrying one byte for each pass.
 */
#include "support/process.h"

#include "support/test_root.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace test_support {
namespace {

// Any slash marks a path, which is used unchanged; "tool" becomes TestDirectory() + "/tool". PATH
// is not searched.
std::string Resolve(const std::string& program) {
    return program.find('/') == std::string::npos ? TestDirectory() + "/" + program : program;
}

// The pointers borrow from path and args, so both must outlive the spawn; callers therefore keep
// the resolved path in a local.
std::vector<char*> Argv(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

long NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// Exit code 3 gives 3; death by SIGKILL (9) gives 137.
int Decode(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

Gate::Gate() {
    if (pipe(fds_) != 0)
        abort();
}

Gate::~Gate() {
    close(fds_[0]);
    close(fds_[1]);
}

void Gate::Pass() {
    char byte = 1;
    if (write(fds_[1], &byte, 1) != 1)
        perror("gate");
}

// Takes one byte, so each Pass satisfies one Await, and a pass made early waits in the pipe. This
// process holds a write end too, so a peer that dies shows as a time-out, not as end of file.
bool Gate::Await(int timeoutMs) {
    pollfd fd{fds_[0], POLLIN, 0};
    if (poll(&fd, 1, timeoutMs) != 1)
        return false;
    char byte;
    return read(fds_[0], &byte, 1) == 1;
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& args) {
    std::string path = Resolve(program);
    std::vector<char*> argv = Argv(path, args);
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

pid_t SpawnWithFiles(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input, const std::string& output,
                     const std::string& errors) {
    const int made = O_WRONLY | O_CREAT | O_TRUNC;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!input.empty())
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    if (!output.empty())
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), made, 0600);
    // Must follow the opening of descriptor 1, which it copies. The two streams then share one
    // file offset, where two separate opens would overwrite each other's text.
    if (!errors.empty() && errors == output)
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else if (!errors.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), made, 0600);
    std::string path = Resolve(program);
    std::vector<char*> argv = Argv(path, args);
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

pid_t ForkChild(const std::function<int()>& body) {
    // Text still buffered here would be copied into the child and could be printed twice. The
    // child leaves through _exit, which skips the parent's exit handlers.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    return pid;
}

int WaitExit(pid_t pid, int timeoutMs) {
    long deadline = NowMs() + timeoutMs;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return Decode(status);
        if (done < 0)
            return -1;
        if (NowMs() > deadline) {
            kill(pid, SIGKILL);
            // Reaps the killed child, so no zombie stays behind.
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(2000);
    }
}

RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const std::string& input, int timeoutMs) {
    RunResult result;
    int in[2], out[2], err[2];
    // The child keeps only the dup2 copies on 0, 1 and 2. If it inherited in[1] as well, it would
    // never see the end of its own input.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::string path = Resolve(program);
    std::vector<char*> argv = Argv(path, args);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends; while it held out[1] or err[1], the reads below could
    // not reach end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        return result;
    }
    // A child that exits without reading its input now causes a write error instead of killing
    // this process. The setting stays for the rest of the process.
    signal(SIGPIPE, SIG_IGN);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0)
        perror("write to child");
    close(in[1]);
    long deadline = NowMs() + timeoutMs;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int openPipes = 2;
    while (openPipes > 0 && NowMs() < deadline) {
        if (poll(fds, 2, 100) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up without data must still be read, since the empty read is what retires the
            // pipe. poll skips entries whose descriptor is -1.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char chunk[4096];
            ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --openPipes;
            } else {
                (i == 0 ? result.out : result.err).append(chunk, size_t(got));
            }
        }
    }
    for (pollfd& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    // The wait gets what the reading left of the time-out, and at least 1 ms when nothing is left.
    result.exitCode = WaitExit(pid, int(std::max(1L, deadline - NowMs())));
    return result;
}

} // namespace test_support
