// Every program in tools/ reads its command line the same way: the help on
// standard output with exit code 0, from -h or --help, for the program and
// for each of its commands; an unknown option named on standard error,
// followed by one line that points at the help, with exit code 2.
#include "support/process.h"
#include "support/test_root.h"

#include <unistd.h>

#include <fstream>
#include <functional>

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
        EXPECT_EQ(run.err, std::string(program.name) + ": unknown option --no-such-option\nTry '" +
                               invoked + " --help' for the usage.\n");
        EXPECT_EQ(run.out, "");
    }
}

// Each failure in words, with the platform root where a command is suggested,
// so that a user in another shell sees the mismatch. The root is fresh: no
// server is registered and there are no cards.
TEST(ToolPrograms, FailuresSayWhatIsWrongAndWhere) {
    const std::string root = test_support::RootPath();
    const struct {
        const char* program;
        std::vector<std::string> args;
        int exitCode;
        std::string says;
    } cases[] = {
        {"regserver",
         {"--unregister", "Tolvane.dll"},
         1,
         "Tolvane.dll is not registered in the platform root " + root +
             ", so there is nothing to unregister"},
        {"regserver",
         {"NoSuch.dll"},
         1,
         "cannot load NoSuch.dll: no such module in " + test_support::SystemDirectory() +
             " (system error 126)"},
        {"waveplay", {"/nonexistent.wav"}, 1, "cannot open \"/nonexistent.wav\": No such file"},
        {"wavedevs", {}, 0, "no wave devices in the platform root " + root},
        {"vcapture",
         {"--monitor"},
         1,
         "register it with: regserver Tolvane.dll, in the platform root " + root + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + testing::PrintToString(c.args));
        test_support::RunResult run =
            test_support::Run(test_support::ProgramPath(c.program), c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_THAT(run.err, HasSubstr(c.says));
    }
}

// A registry database that is damaged (garbage, cut short, zeroed) is said to
// be damaged, not taken for one where nothing is registered; a program that
// suggested registering would write into the damaged database.
TEST(ToolPrograms, ADamagedRegistryIsNamedAsDamaged) {
    const std::string db = test_support::InRoot("registry.db");
    const struct {
        const char* kind;
        std::function<void()> damage;
    } cases[] = {
        {"garbage", [&] { std::ofstream(db, std::ios::binary) << std::string(8192, '\x5A'); }},
        {"cut short", [&] { truncate(db.c_str(), 1000); }},
        {"zeroed", [&] { std::ofstream(db, std::ios::binary) << std::string(8192, '\0'); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        for (const char* file : {"", "-wal", "-shm"})
            unlink((db + file).c_str());
        ASSERT_EQ(
            test_support::Run(test_support::ProgramPath("regserver"), {"Tolvane.dll"}).exitCode, 0);
        c.damage();
        for (const char* file : {"-wal", "-shm"}) // the database file alone is what is left
            unlink((db + file).c_str());
        for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
                 {"tlbdump", "--registered", "{5D1E0C3B-7A42-4F19-8E6D-2B90C4A71F03}"},
                 {"vcapture", "--monitor"}}) {
            test_support::RunResult run = test_support::Run(test_support::ProgramPath(command[0]),
                                                            {command.begin() + 1, command.end()});
            EXPECT_EQ(run.exitCode, 1) << command[0];
            EXPECT_THAT(run.err,
                        HasSubstr("the registry database is corrupt: " + db + " is damaged"))
                << command[0];
        }
    }
}

// Input read whole is bounded: an endless standard input is refused, not kept.
TEST(ToolPrograms, RegtoolImportReadsABoundedInput) {
    test_support::RunResult run = test_support::Run(test_support::ProgramPath("regtool"),
                                                    {"import", "-"}, std::string(65 << 20, '\0'));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("the standard input is longer than 64 MiB"));
}

// vcapture's command lines that make no sense, refused before anything
// connects (the server is not even registered here).
TEST(ToolPrograms, VcaptureRefusesCommandLinesThatMakeNoSense) {
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"o.mp3"}, "cannot tell the format of \"o.mp3\""},
        {{"o"}, "cannot tell the format of \"o\""},
        {{"--format", "flac", "o.wav"}, "--format takes wav or raw"},
        {{"--format", "wav", "-"}, "standard output and --monitor take raw samples"},
        {{"--card", "0", "--list-cards"}, "--list-cards only lists"},
        {{"--list-cards", "o.wav"}, "only list"},
        {{"--seconds", "1", "--monitor"}, "--monitor writes nothing"},
        {{"--bytes", "0", "o.wav"}, "--bytes takes"},
        {{"--seconds", "2", "--inject", "tone:440"}, "go with a capture, not --inject"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        test_support::RunResult run =
            test_support::Run(test_support::ProgramPath("vcapture"), c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_THAT(run.err, HasSubstr(c.says));
        EXPECT_THAT(run.err, testing::EndsWith("Try 'vcapture --help' for the usage.\n"));
    }
}

// The test script answers --help with its usage before it builds anything.
TEST(ToolPrograms, TheTestScriptHasAHelp) {
    test_support::RunResult run = test_support::Run(PROJECT_SCRIPTS "/test", {"--help"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, StartsWith("usage: scripts/test [--sanitize | --thread]\n"));
    EXPECT_THAT(run.out, HasSubstr("Ends with one line"));
    run = test_support::Run(PROJECT_SCRIPTS "/test", {"--bogus"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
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
