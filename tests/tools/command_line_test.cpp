// The command line every program in tools/ reads: values in both spellings,
// checked numbers named with the refused value, CLI11's own errors in the
// house's words, help that answers whatever else is wrong, hidden options.
#include <tools/command_line.h>
#include <tools/commands.h>
#include <tools/hresult_text.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

using testing::HasSubstr;
using testing::Not;

namespace {

// What `run` printed on standard output and standard error.
template <class Run> auto Captured(Run run, std::string* out, std::string* err) {
    // Swaps the buffers of cout and cerr for local ones while `run` works. It catches only what
    // goes through these streams, not printf. `run` must return a value, and return normally,
    // because the old buffers are put back only after it.
    std::ostringstream outText, errText;
    std::streambuf* oldOut = std::cout.rdbuf(outText.rdbuf());
    std::streambuf* oldErr = std::cerr.rdbuf(errText.rdbuf());
    auto result = run();
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
    *out = outText.str();
    *err = errText.str();
    return result;
}

// A small program: every kind of option once, and what it was given.
struct Program {
    // The options are bound to the addresses of the fields below and Parse writes through them, so
    // an object must stay where it was built: do not copy or move one.
    tools::CommandLine cli{"prog", {"[OPTIONS] FILE"}, "Does a thing."};
    std::string name;
    unsigned long count = 4;
    unsigned long long mask = 0;
    double seconds = 1;
    bool loud = false;
    bool child = false;
    std::vector<std::string> files;
    std::string out, err;

    // The order of these calls is the order of the lines in the help, which a test below compares
    // as a whole.
    Program() {
        cli.Text("--name NAME", &name, "what to call it");
        // The range is written twice on purpose: the first text goes into the help, the last one
        // into the error, as in "--count takes 1 to 64".
        cli.Whole("-n, --count N", &count, 1, 64, "how many, 1 to 64", "1 to 64");
        // The line break in the text continues it on a second help line, indented to the same
        // column.
        cli.Number("--mask BITS", &mask, 0, 0xFF, "bits, decimal or 0x\nhexadecimal", "0 to 255");
        cli.Positive("--seconds N", &seconds, 10, "how long", "a positive number up to 10");
        cli.Flag("--loud", &loud, "say more");
        // The empty group is CLI11's way to keep an option out of the help while it still parses.
        cli.Flag("--child", &child, "")->group("");
        cli.Operands(&files);
        cli.Epilog("Example: prog --count 3 file");
    }

    // An empty result means that the program should go on; a number is the exit code to end with.
    // `out` and `err` hold the output of the latest run only.
    std::optional<int> Run(const std::vector<std::string>& args) {
        return Captured([&] { return cli.Parse(args); }, &out, &err);
    }
};

TEST(CommandLine, ReadsValuesInBothSpellingsFlagsAndOperandsInOrder) {
    Program p;
    // "--name=x=y" is split at the first equals sign only. "-n" and "--count" are one option, so 9
    // replaces 7. The operands are collected from between the options, and "--" ends the options
    // without becoming an operand itself.
    ASSERT_EQ(p.Run({"a", "--name=x=y", "-n", "7", "--mask", "0x1f", "--seconds=0.5", "--loud", "b",
                     "--count", "9", "--", "--not-an-option"}),
              std::nullopt)
        << p.err;
    EXPECT_EQ(p.name, "x=y");
    EXPECT_EQ(p.count, 9u) << "the last value given counts";
    EXPECT_EQ(p.mask, 0x1Fu);
    EXPECT_EQ(p.seconds, 0.5);
    EXPECT_TRUE(p.loud);
    EXPECT_EQ(p.files, (std::vector<std::string>{"a", "b", "--not-an-option"}));
    // Given tells whether an option was on the line, which the field alone cannot show when the
    // value equals the default.
    EXPECT_TRUE(p.cli.Given("--mask"));
    EXPECT_FALSE(p.cli.Given("--child"));
    EXPECT_EQ(p.err, "");
}

TEST(CommandLine, ABadCommandLineNamesTheOptionAndTheValue) {
    // 4294967300 is 2^32 + 4 and would become an allowed 4 if it were cut to 32 bits. "nan"
    // compares false with every bound, so a test for values outside the range would let it
    // through. "-1" after --seconds is read as its value, not as an option. A value refused after
    // "-n" is still reported under --count.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--count", "0"}, "prog: --count takes 1 to 64, not \"0\"\n"},
        {{"-n", "65"}, "prog: --count takes 1 to 64, not \"65\"\n"},
        {{"--count", "4294967300"}, "prog: --count takes 1 to 64, not \"4294967300\"\n"},
        {{"--count=three"}, "prog: --count takes 1 to 64, not \"three\"\n"},
        {{"--mask", "0x100"}, "prog: --mask takes 0 to 255, not \"0x100\"\n"},
        {{"--seconds", "-1"}, "--seconds takes a positive number up to 10, not \"-1\"\n"},
        {{"--seconds", "nan"}, "--seconds takes a positive number up to 10, not \"nan\"\n"},
        {{"--count", ""}, "prog: --count needs 1 to 64\n"},
        // The first refused value is the one reported.
        {{"--count", "0", "--mask", "x"}, "prog: --count takes 1 to 64, not \"0\"\n"},
        {{"--bogus", "f"}, "prog: unknown option --bogus\n"},
        {{"--bogus=1", "f"}, "prog: unknown option --bogus\n"},
        {{"-x"}, "prog: unknown option -x\n"},
        {{"--name"}, "prog: --name needs a value\n"},
        {{"--loud=yes"}, "prog: --loud takes no value\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // A fresh program for each case, so no value or parser state carries over.
        Program p;
        EXPECT_EQ(p.Run(c.args), tools::kUsage);
        // The two --seconds cases are listed without the program's name, and it is put in front
        // here, so every case is still checked from the start of the message.
        EXPECT_THAT(p.err, testing::StartsWith(std::string(c.says).find("prog: ") == 0
                                                   ? c.says
                                                   : "prog: " + std::string(c.says)));
        EXPECT_THAT(p.err, testing::EndsWith("\nTry 'prog --help' for the usage.\n"));
        EXPECT_THAT(p.err, testing::Not(HasSubstr("usage:")));
        EXPECT_EQ(p.out, "");
    }
}

// CLI11 reads "--name=" as "--name" followed by its value: the next argument,
// even an option. Here it is the empty value, and the option after it stays one.
TEST(CommandLine, AnEmptyValueAfterTheEqualsSignIsTheEmptyValue) {
    Program p;
    ASSERT_EQ(p.Run({"--name=", "--loud"}), std::nullopt) << p.err;
    EXPECT_TRUE(p.cli.Given("--name"));
    EXPECT_EQ(p.name, "");
    EXPECT_TRUE(p.loud);
    // For a number the empty value is an error: it is not read as 0, and "f" is not taken as the
    // value in its place.
    EXPECT_EQ(Program().Run({"--count=", "f"}), tools::kUsage);
}

TEST(CommandLine, HelpAnswersWhateverElseIsOnTheLineAndHidesHiddenOptions) {
    // In the last two cases the line also holds a refused value or an unknown option. Help still
    // wins: exit code kOk, and nothing on standard error.
    for (std::vector<std::string> args : {std::vector<std::string>{"--help"},
                                          {"-h"},
                                          {"--count", "0", "--help"},
                                          {"--bogus", "--help"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        Program p;
        EXPECT_EQ(p.Run(args), tools::kOk);
        EXPECT_EQ(p.err, "");
        // The texts start in column 17, counted from 0: an indent of 2, the 13 characters of "-n,
        // --count N", the longest entry, and a gap of 2. A longer option would shift every line.
        EXPECT_EQ(p.out, "usage: prog [OPTIONS] FILE\n"
                         "\n"
                         "Does a thing.\n"
                         "\n"
                         "Options:\n"
                         "  --name NAME    what to call it\n"
                         "  -n, --count N  how many, 1 to 64\n"
                         "  --mask BITS    bits, decimal or 0x\n"
                         "                 hexadecimal\n"
                         "  --seconds N    how long\n"
                         "  --loud         say more\n"
                         "  -h, --help     this text\n"
                         "\n"
                         "Example: prog --count 3 file\n");
    }
    Program p;
    EXPECT_EQ(p.Run({"--child"}), std::nullopt) << "hidden, but it works";
    EXPECT_TRUE(p.child);
}

TEST(CommandLine, WithoutOperandsAnOperandIsAUsageError) {
    // No operand list is registered here, which is what makes "extra" an error.
    tools::CommandLine cli("lister", {}, "Lists.");
    std::string out, err;
    EXPECT_EQ(Captured([&] { return cli.Parse({"extra"}); }, &out, &err), tools::kUsage);
    EXPECT_THAT(err, testing::StartsWith("lister: no operands expected, not \"extra\"\n"
                                         "Try 'lister --help' for the usage.\n"));
}

// Data may start with '-' once the operands have begun; before them an
// unknown option is still named as one.
TEST(CommandLine, RestAreOperandsTakesDataThatLooksLikeOptions) {
    // In the first case KEY begins the operands, so the --tree behind it is data and the flag
    // stays false, and "--data=" arrives unchanged. In the third, "--" is dropped and the --help
    // after it is data too. In the fourth, --help stands before any operand and is answered.
    const struct {
        std::vector<std::string> args;
        std::optional<int> done;
        std::vector<std::string> operands;
        bool tree;
    } cases[] = {
        {{"KEY", "-h", "--tree", "-1", "--data="},
         std::nullopt,
         {"KEY", "-h", "--tree", "-1", "--data="},
         false},
        {{"--tree", "KEY"}, std::nullopt, {"KEY"}, true},
        {{"--", "-x", "--help"}, std::nullopt, {"-x", "--help"}, false},
        {{"--help", "KEY"}, tools::kOk, {}, false},
        {{"--bogus", "KEY"}, tools::kUsage, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        tools::CommandLine cli("prog", {"[--tree] KEY DATA..."}, "");
        bool tree = false;
        cli.Flag("--tree", &tree, "all of it");
        std::vector<std::string> operands;
        cli.RestAreOperands(&operands);
        std::string out, err;
        std::optional<int> done = Captured([&] { return cli.Parse(c.args); }, &out, &err);
        EXPECT_EQ(done, c.done) << err;
        // The operands and the flag are compared only when parsing succeeded; after help or an
        // error they are not meant to be used.
        if (!done) {
            EXPECT_EQ(operands, c.operands);
            EXPECT_EQ(tree, c.tree);
        } else if (*done == tools::kUsage) {
            EXPECT_THAT(err, testing::StartsWith("prog: unknown option --bogus\n"));
        }
    }
}

TEST(CommandLine, RunCommandHandsTheRestToTheNamedCommand) {
    std::vector<std::string> given;
    const std::vector<tools::Command> commands = {
        {"add", [&](const std::vector<std::string>& args) {
             // Records the arguments without the command's own name. The 7 differs from the codes
             // expected in the other cases, so seeing it shows that the command's result is passed
             // on.
             given = args;
             return 7;
         }}};
    const struct {
        // Unlike the argv of main, these lists have no null pointer at the end, so RunCommand must
        // go by the count it is given.
        std::vector<const char*> argv;
        int exit;
        const char* says;
    } cases[] = {
        {{"prog", "add", "--x", "y"}, 7, ""},
        {{"prog"}, tools::kUsage, "prog: no command given\nTry 'prog --help' for the usage.\n"},
        {{"prog", "remove"}, tools::kUsage, "prog: unknown command \"remove\"\nTry 'prog --help'"},
        {{"prog", "--x", "add"}, tools::kUsage, "prog: unknown option --x\nTry 'prog --help'"},
        {{"prog", "--help"}, tools::kOk, ""},
        {{"prog", "help"}, tools::kOk, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.argv));
        tools::CommandLine general("prog", {"COMMAND"}, "Commands: add");
        std::string out, err;
        int exit = Captured(
            [&] { return tools::RunCommand(general, commands, int(c.argv.size()), c.argv.data()); },
            &out, &err);
        EXPECT_EQ(exit, c.exit);
        // An empty expected text matches any output, so the cases without a message check only the
        // exit code and, for help, the usage line.
        EXPECT_THAT(err, testing::StartsWith(c.says));
        if (exit == tools::kOk) {
            EXPECT_THAT(out, testing::StartsWith("usage: prog COMMAND\n"));
        }
    }
    // Checked after all the cases because only the first may run the command. Had "--x add"
    // reached it, the list would now be empty.
    EXPECT_EQ(given, (std::vector<std::string>{"--x", "y"}));
}

// Status codes in words for the messages, the number kept beside them.
TEST(StatusText, KnownCodesInWordsOthersByNumber) {
    // 0x8007 marks a wrapped system error whose number is in the low 16 bits: 0x7E is 126 and 0x20
    // is 32. The first has words of its own, the second only its number. 0x80041234 belongs to
    // another facility, so it stays a bare code.
    const struct {
        // HRESULT is signed, and constants such as 0x8007007E do not fit it as they are; without
        // the casts below the braces would reject them as narrowing.
        HRESULT code;
        const char* text;
    } cases[] = {
        {HRESULT(0x8007007E), "0x8007007E (system error 126: the module was not found)"},
        {TYPE_E_LIBNOTREGISTERED, "0x8002801D (the type library is not registered)"},
        {HRESULT(0x80070020), "0x80070020 (system error 32)"},
        {HRESULT(0x80041234), "0x80041234"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tools::HresultText(c.code), c.text);
}

} // namespace
