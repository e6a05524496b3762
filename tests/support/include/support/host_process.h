// A program that serves other processes (channelhost, vcapture,
// injection_host, ...) run as a process of its own while a test plays or
// records against it. The tests' host fixtures are thin shapes of this one.
#pragma once

#include "support/process.h"

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace test_support {

class HostProcess {
public:
    // A host started by /bin/sh, so that it may be piped or wrapped; the word
    // READY in the command stands for the ready file.
    struct Shell {
        std::string command;
    };

    // Starts program (a path, or a name in TestDirectory()) with args and
    // "--ready FILE" after them, FILE being readyName in this test's root,
    // and waits until the host has made FILE (it has connected), has ended,
    // or 60 s have passed. input is its standard input; its output is kept
    // for Finish(). A host that never became ready fails the test.
    HostProcess(const std::string& program, std::vector<std::string> args,
                const std::string& input = "", const std::string& readyName = "host.ready");
    explicit HostProcess(const Shell& shell, const std::string& readyName = "host.ready");
    // Waits for the host's end unless Finish() or Kill() already did.
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }

    // Waits for the host's end: its exit code (128 + signal when killed, -1
    // after a minute, when it is killed) and its output.
    RunResult Finish();
    // Finish(), for a host that is to end with exitCode (the test fails
    // otherwise, showing the host's errors).
    RunResult Ended(int exitCode = 0);
    // Ends the host at once, as a crash would; Finish() then tells 128 + 9.
    void Kill();

private:
    void Start(const std::string& program, const std::vector<std::string>& args,
               const std::string& input, const std::string& ready);
    bool Running();

    std::string out_, err_;
    pid_t pid_ = -1;
    int status_ = -1; // the exit code, once the host has ended
    bool ready_ = false;
};

// Waits until a host that was started has made its ready file (it has
// connected), has ended (running() false) or 60 s have passed; whether the
// file is there.
bool WaitUntilReady(const std::string& ready, const std::function<bool()>& running);

} // namespace test_support
