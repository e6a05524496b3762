// The project's programs, run by a benchmark from build/bin (next to its own
// build/bench), and the set-up of a platform root with a simulated card behind
// "Virtual Device Playback".
#pragma once

#include "support/fresh_root.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

// Ends the run with a message (the fresh root goes at exit).
[[noreturn]] void Die(const std::string& why);

// Checks that the programs are built; dies when one is missing.
void RequirePrograms(const std::vector<std::string>& programs);

// Starts a program of build/bin with its standard output going to the file
// output (or nowhere) and its standard error nowhere.
pid_t Start(const std::string& program, const std::vector<std::string>& args,
            const std::string& output = "/dev/null");

// The same for a program named by its path; -1 and the reason when it cannot
// be started, so that the caller ends the run its own way.
pid_t StartProgram(const std::string& path, const std::vector<std::string>& args,
                   const std::string& output, std::string* error);

// A program of build/bin with its standard input from a pipe (*input, the
// end to write) and its standard error into one (*errors, the end to read);
// standard output goes nowhere.
pid_t StartPiped(const std::string& program, const std::vector<std::string>& args, int* input,
                 int* errors);

// A child's standard streams: each pointer given gets the benchmark's end of a
// pipe to that stream (input: the end to write; output, errors: the ends to
// read); a stream without one goes to (or comes from) the file named.
struct Pipes {
    int* input = nullptr;
    int* output = nullptr;
    int* errors = nullptr;
    std::string outputFile = "/dev/null";
    std::string errorsFile = "/dev/null";
};

// Starts a program by its path with those streams; -1 and the reason when it
// cannot be started.
pid_t StartWithPipes(const std::string& path, const std::vector<std::string>& args,
                     const Pipes& pipes, std::string* error);

// The CPU time so far, in seconds, of a running process that is not this
// one's child (a daemon): every thread's time on a CPU.
double ProcessCpu(pid_t pid);

// Waits for a child; its CPU time (user + system, all its threads) in
// seconds. One that failed ends the run.
double Finish(pid_t pid, const std::string& what);

// The same with its context switches (voluntary and not, all its threads).
struct Usage {
    double cpu = 0; // seconds
    double switches = 0;
};
Usage FinishUsage(pid_t pid, const std::string& what);

// Waits up to timeoutMs (forever when negative) for a child, killing it then;
// its usage, with its wait status in *status.
Usage WaitUsage(pid_t pid, int timeoutMs, int* status);

// This program's own path, to start it again in another mode.
std::string SelfPath();

// Runs a set-up program to its end; its standard output.
std::string Run(const FreshRoot& root, const std::string& program,
                const std::vector<std::string>& args);

// A whole file, "" when it cannot be read.
std::string ReadText(const std::string& path);

// A simulated card named `card` with these options of cardtool add, the
// driver listed after wdmaud.drv, the card stored as both virtual devices'
// choice, and the headless UI, so no dialog can wait. The card's id.
std::string SetUpVirtualDevices(const FreshRoot& root, const std::string& card,
                                const std::vector<std::string>& cardOptions);

// SetUpVirtualDevices with a card of speed 0 that discards what it plays.
std::string SetUpVirtualPlayback(const FreshRoot& root, const std::string& card);

// A real-time simulated card "Speakers" that discards what it plays and the
// automation server registered: the machine of the capture hosts' costs, whose
// hosts choose the card themselves (card 0).
void SetUpRealTimePlayback(const FreshRoot& root);

} // namespace bench
