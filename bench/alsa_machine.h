// What the ALSA benchmarks share: a fresh platform root whose one card is
// the paced test card (an ALSA card playing into /dev/null and recording a
// pattern, in real time), Morlenk.DLL among the wave drivers with that card
// chosen for playback and recording, an ALSA configuration naming the test
// card ("testcard") and the virtual devices ("virtual_playback",
// "virtual_record"), and the programs run in it.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace alsa_bench {

// Makes the root and its ALSA configuration, and points PLATFORM_ROOT and
// ALSA_CONFIG_PATH at them; `name` is the benchmark's, for messages.
void MakeMachine(const char* name);
// Removes the root (also after a failure).
void RemoveMachine();
[[noreturn]] void Die(const std::string& why);

// A file of the root.
std::string InRoot(const std::string& file);

// Starts a program (a path) with its output going nowhere.
pid_t Start(const std::string& program, const std::vector<std::string>& args);
// Waiting for a child (its CPU time), medians and percentiles: bench::Finish,
// bench::Median and bench::Percentile (support/tools.h, support/rounds.h).

// The machine's load average over 1, 5 and 15 minutes, as one line.
std::string LoadAverage();

// Writes a 440 Hz tone, 16-bit stereo at 44.1 kHz.
void WriteTone(const std::string& path, double seconds);

} // namespace alsa_bench
