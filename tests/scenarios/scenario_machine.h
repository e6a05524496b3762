// What the scenario tests share: running the project's programs as a person
// would, and the set-up of a machine whose one simulated card stands behind
// both virtual devices.
#pragma once

#include "support/host_process.h"
#include "support/process.h"

#include <string>
#include <vector>

namespace scenario {

// Generous: only a fault takes a program that long.
inline constexpr int kRunTimeoutMs = 60000;

// Runs one of the project's programs to its end; its standard output. A
// failed run fails the test.
std::string Tool(const std::string& program, const std::vector<std::string>& args);

// Runs one of the project's programs to its end with `input` on its standard
// input, for a test that looks at how it failed.
test_support::RunResult Attempt(const std::string& program, const std::vector<std::string>& args,
                                const std::string& input = "");

// The value after `word` on the first line of cardtool's listing that has it.
std::string Field(const std::string& listing, const std::string& word);

// Stores the one card cardtool lists, by its endpoints and `name`, as the
// virtual devices' choice for playing and for recording.
void ChooseCardForBothDevices(const std::string& name);

using test_support::WaitUntilReady;

} // namespace scenario
