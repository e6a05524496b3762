#include "scenario_machine.h"

#include "support/card_choice.h"
#include "support/test_root.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

namespace scenario {

std::string Tool(const std::string& program, const std::vector<std::string>& args) {
    test_support::RunResult run =
        test_support::Run(test_support::ProgramPath(program), args, "", kRunTimeoutMs);
    // Not fatal: the caller still gets whatever output there was.
    EXPECT_EQ(run.exitCode, 0) << program << " " << testing::PrintToString(args) << ": " << run.err;
    return run.out;
}

test_support::RunResult Attempt(const std::string& program, const std::vector<std::string>& args,
                                const std::string& input) {
    return test_support::Run(test_support::ProgramPath(program), args, input, kRunTimeoutMs);
}

std::string Field(const std::string& listing, const std::string& word) {
    std::istringstream lines(listing);
    std::string first, value;
    while (lines >> first) {
        if (first == word && lines >> value)
            return value;
        // Only a line's first word is compared: in "render a\ncapture b", looking for "capture"
        // drops " a" here, then returns "b".
        lines.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    ADD_FAILURE() << "no " << word << " in " << listing;
    return "";
}

void ChooseCardForBothDevices(const std::string& name) {
    std::string listing = Tool("cardtool", {"list"});
    for (bool playback : {true, false})
        for (const auto& args : test_support::ChoiceCommands(
                 playback, Field(listing, playback ? "render" : "capture"), name))
            Tool("regtool", args);
}

} // namespace scenario
