// A program that serves other processes (channelhost, vcapture,
// injection_host, ...) run as a process of its own while a test plays or
// records against it.
#pragma once

#include "support/process.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

class HostProcess {
public:
    // Starts program (a path, or a name in TestDirectory()) with args and
    // "--ready FILE" after them, FILE being readyName in this test's root,
    // and waits until the host has made FILE (it has connected), has ended,
    // or 60 s have passed. input is its standard input; its output is kept
    // for Finish(). A host that never became ready fails the test.
    HostProcess(const std::string& program, std::vector<std::string> args,
                const std::string& input = "", const std::string& readyName = "host.ready");
    // Waits for the host's end (killing it after the time-out) unless
    // Finish() or Kill() already did.
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }

    // Waits for the host's end: its exit code (128 + signal when killed, -1
    // on time-out, when it is killed) and its output.
    RunResult Finish(int timeoutMs = 60000);
    // Finish(), for a host that is to end with exitCode (the test fails
    // otherwise, showing the host's errors).
    RunResult Ended(int exitCode = 0);
    // Ends the host at once, as a crash would; Finish() then tells 128 + 9.
    void Kill();

private:
    bool Running();

    std::string out_, err_;
    pid_t pid_ = -1;
    int status_ = -1; // the exit code, once the host has ended
    bool ready_ = false;
};

} // namespace test_support
