// Child processes for cross-process tests.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace test_support {

// Starts a program (a path, or a name in TestDirectory()) with arguments. The
// child inherits the environment, so it shares this test's platform root.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args);

// Spawn, with the child's standard input read from the file `input` and its
// output and errors written to the files `output` and `errors` (made anew;
// one file when they are the same path). An empty path leaves that stream
// as it is.
pid_t SpawnWithFiles(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input, const std::string& output,
                     const std::string& errors);

// Runs body in a forked child that exits with its result. Fork before making
// platform objects that the child must not inherit.
pid_t ForkChild(const std::function<int()>& body);

// Waits for a child: its exit code, 128 + signal when killed, -1 on time-out
// (the child is then killed).
int WaitExit(pid_t pid, int timeoutMs = 60000);

// A one-way signal across fork(): made before the fork, passed by one side
// and awaited by the other, any number of times.
class Gate {
public:
    Gate();
    ~Gate();
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    void Pass();
    // Whether the gate was passed within the time-out.
    bool Await(int timeoutMs = 30000);

private:
    int fds_[2];
};

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program to its end with the given standard input, capturing output.
RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const std::string& input = "", int timeoutMs = 60000);

} // namespace test_support
