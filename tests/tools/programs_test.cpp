// Every program in tools/ reads its command line the same way: the help on
// standard output with exit code 0, from -h or --help, for the program and
// for each of its commands; an unknown option named on standard error,
// followed by one line that points at the help, with exit code 2.
#include "support/process.h"
#include "support/test_root.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;
using testing::StartsWith;

namespace {

struct Program {
    const char* name;
    std::vector<std::string> command; // empty, or the command of a program of several
};

const Program kPrograms[] = {
    {"cardtool", {}},
    {"cardtool", {"add"}},
    {"cardtool", {"set"}},
    {"cardtool", {"list"}},
    {"cardtool", {"remove"}},
    {"cardtool", {"alsa-devices"}},
    {"channelhost", {}},
    {"channelhost", {"capture"}},
    {"channelhost", {"inject"}},
    {"demo", {}},
    {"regserver", {}},
    {"regtool", {}},
    {"regtool", {"list"}},
    {"regtool", {"get"}},
    {"regtool", {"set"}},
    {"regtool", {"delete"}},
    {"regtool", {"export"}},
    {"regtool", {"import"}},
    {"tlbdump", {}},
    {"vcapture", {}},
    {"wavedevs", {}},
    {"waveplay", {}},
    {"waverec", {}},
};

std::vector<std::string> With(std::vector<std::string> args, const std::string& last) {
    args.push_back(last);
    return args;
}

TEST(ToolPrograms, HelpAndAnUnknownOptionTheSameWayInEveryProgram) {
    for (const Program& program : kPrograms) {
        std::string usage = "usage: " + std::string(program.name);
        for (const std::string& command : program.command)
            usage += " " + command;
        SCOPED_TRACE(usage);
        for (const char* help : {"-h", "--help"}) {
            test_support::RunResult run = test_support::Run(test_support::ProgramPath(program.name),
                                                            With(program.command, help));
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_THAT(run.out, StartsWith(usage));
            EXPECT_THAT(run.out, HasSubstr("  -h, --help"));
            EXPECT_EQ(run.err, "");
        }
        test_support::RunResult run = test_support::Run(
            test_support::ProgramPath(program.name), With(program.command, "--no-such-option=1"));
        EXPECT_EQ(run.exitCode, 2);
        // The error and one line that points at the help, not the whole help.
        std::string invoked = usage.substr(std::string("usage: ").size());
        EXPECT_EQ(run.err, invoked + ": unknown option --no-such-option\nTry '" + invoked +
                               " --help' for the usage.\n");
        EXPECT_EQ(run.out, "");
    }
}

// The demo's own second process stays reachable, and out of the help.
TEST(ToolPrograms, TheDemosChildOptionIsHidden) {
    test_support::RunResult help = test_support::Run(test_support::ProgramPath("demo"), {"--help"});
    EXPECT_THAT(help.out, testing::Not(HasSubstr("--child")));
    // Without the demo's events to open, the child answers 1 of its own,
    // not a usage error.
    test_support::RunResult child =
        test_support::Run(test_support::ProgramPath("demo"), {"--child"}, "", 20000);
    EXPECT_EQ(child.exitCode, 1) << child.err;
    EXPECT_EQ(child.err, "");
}

} // namespace
