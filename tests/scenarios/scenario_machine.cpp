/*
 * Runs the project's programs and polls for a started host, each within kRunTimeoutMs. Tool turns
 * a non-zero exit into a test failure, while Attempt leaves the result to its caller.
 * ChooseCardForBothDevices has Field pick endpoints from cardtool's listing and stores them
 * through regtool, so a card must exist first.
 */
#include "scenario_machine.h"

#include "support/test_root.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <limits>
#include <sstream>
#include <thread>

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
    const std::string key = "HKCU\\Software\\Veldroc\\Morlenk";
    Tool("regtool", {"set", key, "DevNode_play", "sz", Field(listing, "render")});
    Tool("regtool", {"set", key, "FriendlyName_play", "sz", name});
    Tool("regtool", {"set", key, "DevNode_rec", "sz", Field(listing, "capture")});
    Tool("regtool", {"set", key, "FriendlyName_rec", "sz", name});
}

bool WaitUntilReady(const std::string& ready, const std::function<bool()>& running) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunTimeoutMs);
    while (access(ready.c_str(), F_OK) != 0 && running() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Looks again, because the host may make the file after the loop's last look and then end.
    return access(ready.c_str(), F_OK) == 0;
}

} // namespace scenario
