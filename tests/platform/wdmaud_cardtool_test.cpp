// cardtool: the inventory it writes, what it prints, and its errors.
#include "wdmaud_fixture.h"

#include "support/process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace {

using namespace wdmaud_test;
using platform::cards::Card;
using test_support::RunResult;

// Runs the CARDTOOL program with these arguments. The result carries the exit code and the two
// output texts apart, so a test can check what went to out and what went to err.
RunResult Cardtool(const std::vector<std::string>& args) {
    return test_support::Run(CARDTOOL, args);
}

// Reads the inventory through the library instead of the tool's own list output, so stored values
// are checked independently of how cardtool prints them. It uses EXPECT because ASSERT needs a
// void function. A failed read is therefore reported but still returns, and callers check the size
// before they index.
std::vector<Card> Cards() {
    std::vector<Card> cards;
    EXPECT_EQ(platform::cards::ReadCards(&cards), ERROR_SUCCESS);
    return cards;
}

TEST(WdmaudCardtool, AddListSetRemove) {
    RunResult speakers = Cardtool({"add", "--name", "Desk speakers", "--play", "--speed", "20",
                                   "--sink", "file:played.raw", "--fail-open", "4"});
    ASSERT_EQ(speakers.exitCode, 0) << speakers.err;
    // rfind with position 0 can match only at the very start, so this is a prefix test that leaves
    // the rest of the printed card open.
    EXPECT_EQ(speakers.out.rfind("0000  Desk speakers\n", 0), 0u) << speakers.out;
    // The name is given as --name=Mic here and as two arguments above, which covers both spellings
    // of an option with a value.
    RunResult mic =
        Cardtool({"add", "--name=Mic", "--record", "--source", "sine:440", "--inactive"});
    ASSERT_EQ(mic.exitCode, 0) << mic.err;
    RunResult headset = Cardtool({"add", "--name", "Headset", "--play", "--record"});
    ASSERT_EQ(headset.exitCode, 0) << headset.err;
    RunResult list = Cardtool({"list"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.out, speakers.out + mic.out + headset.out) << "each card as add printed it";

    std::vector<Card> cards = Cards();
    ASSERT_EQ(cards.size(), 3u);
    // The sink was given as the relative file:played.raw. With a working directory of /work the
    // stored value has to be file:/work/played.raw, so the test asks for its own directory, the
    // one the tool was started from.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(cards[0].sink, "file:" + std::string(cwd) + "/played.raw") << "made absolute";
    EXPECT_EQ(cards[0].speed, 20u);
    EXPECT_EQ(cards[0].failOpen, DWORD(4));
    EXPECT_TRUE(cards[0].CanPlay() && !cards[0].CanRecord());
    EXPECT_FALSE(cards[1].active);
    EXPECT_EQ(cards[1].source, "sine:440");
    // Only the prefix is compared, and it differs by direction: 0.0.0 for playback and 0.0.1 for
    // recording. Headset was added with both options, so it must have both endpoints.
    EXPECT_EQ(cards[2].renderEndpoint.rfind("{0.0.0.00000000}.{", 0), 0u);
    EXPECT_EQ(cards[2].captureEndpoint.rfind("{0.0.1.00000000}.{", 0), 0u);
    EXPECT_NE(cards[0].interfacePath, cards[2].interfacePath);
    EXPECT_NE(list.out.find("    interface  " + cards[2].interfacePath + "\n"), std::string::npos);

    ASSERT_EQ(Cardtool({"set", "0000", "--name", "Renamed", "--speed", "0", "--source", "counter",
                        "--fail-open", "0"})
                  .exitCode,
              0);
    ASSERT_EQ(Cardtool({"set", "0001", "--active"}).exitCode, 0);
    // The vector is a snapshot, so it has to be read again after each round of commands.
    cards = Cards();
    EXPECT_EQ(cards[0].friendlyName, "Renamed");
    EXPECT_EQ(cards[0].speed, 0u);
    EXPECT_EQ(cards[0].source, "counter");
    EXPECT_FALSE(cards[0].failOpen) << "0 removes it";
    EXPECT_TRUE(cards[1].active);

    // A removed card leaves a gap; a new card still goes after the last one,
    // and a reused id comes with paths of its own.
    ASSERT_EQ(Cardtool({"remove", "0001"}).exitCode, 0);
    // With 0001 and 0002 both gone, 0000 is the last card, so the next one added gets 0001, the ID
    // that Mic had.
    ASSERT_EQ(Cardtool({"remove", "0002"}).exitCode, 0);
    ASSERT_EQ(Cardtool({"add", "--name", "Again", "--play"}).exitCode, 0);
    cards = Cards();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[1].id, "0001");
    // Mic was added with --record only, so a playback endpoint under this ID has to come from the
    // new card.
    EXPECT_NE(cards[1].renderEndpoint, "");
    // The tool changed the inventory from outside, and the driver in this process must count
    // Renamed and Again without any notice.
    EXPECT_EQ(TheDriver().wod(0, WODM_GETNUMDEVS, 0, 0, 0), 2u) << "the driver sees them at once";
}

TEST(WdmaudCardtool, UsageErrorsFailuresAndHelp) {
    // Exit code 2 stands for a command line that is wrong in itself, and 1 for a well-formed
    // command that fails when carried out. Thus "set 12" gives 2 because 12 is not an ID, while
    // "set 0042" gives 1 because no card has that ID. The speed 4294967296 is one more than 32
    // bits can hold.
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string error;
    } cases[] = {
        {{}, 2, "no command"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"add", "--play"}, 2, "--name"},
        {{"add", "--name", "x"}, 2, "--play, --record"},
        {{"add", "--name", "x", "--play", "--speed", "fast"}, 2, "takes a number"},
        {{"add", "--name", "x", "--play", "--speed"}, 2, "needs a value"},
        {{"add", "--name", "x", "--play", "--source", "noise"}, 2, "unknown source"},
        {{"add", "--name", "x", "--play", "--source", "sine:-3"}, 2, "unknown source"},
        {{"add", "--name", "x", "--play", "--sink", "file:"}, 2, "unknown sink"},
        {{"add", "--name", "x", "--play", "--loud"}, 2, "unknown option --loud"},
        {{"add", "--name", "", "--play"}, 2, "--name takes a name that is not empty"},
        {{"add", "--name", "x", "--play", "--speed", "4294967296"}, 2, "from 0 to 4294967295"},
        {{"add", "--name", "x", "--play", "--sink", "file:/tmp"}, 2, "is a directory"},
        {{"add", "--name", "x", "--record", "--source", "file:/tmp"}, 2, "is a directory"},
        {{"add", "--name", "x", "--record", "--source", "file:/dev/zero"},
         2,
         "is not a regular file"},
        {{"add", "--name", "x", "--play", "extra"}, 2, "no operand"},
        {{"list", "extra"}, 2, "no operands"},
        {{"set", "0000"}, 2, "at least one option"},
        {{"set", "12", "--speed", "1"}, 2, "not a card ID"},
        {{"set", "0000", "--active", "--inactive"}, 2, "together"},
        {{"set", "0042", "--speed", "1"}, 1, "no such card"},
        {{"remove"}, 2, "one card ID"},
        {{"remove", "0042"}, 1, "no such card"},
    };
    for (const Case& c : cases) {
        // Names the failing case in the trace by its arguments; the case without a command shows
        // as an empty text.
        std::string joined;
        for (const std::string& arg : c.args)
            joined += arg + " ";
        SCOPED_TRACE(joined);
        RunResult result = Cardtool(c.args);
        EXPECT_EQ(result.exitCode, c.exit);
        // Looks for a fragment anywhere in the error text, so the wording around it may change
        // without touching the table.
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
    }
    for (std::string command : {"add", "list", "set", "remove"}) {
        RunResult help = Cardtool({command, "--help"});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_EQ(help.out.rfind("usage: cardtool " + command, 0), 0u) << help.out;
    }
    EXPECT_EQ(Cardtool({"--help"}).exitCode, 0);

    // The temporary stream is destroyed at the end of this statement, which writes and closes the
    // file before the tool starts. It comes after the table because the setting applies to every
    // later run in this test.
    std::ofstream(InRoot("platform.conf")) << "registry.hklm_readonly = 1\n";
    // These arguments are valid, so the refusal comes from writing the inventory and the exit code
    // is 1, not 2.
    RunResult readOnly = Cardtool({"add", "--name", "x", "--play"});
    EXPECT_EQ(readOnly.exitCode, 1);
    EXPECT_NE(readOnly.err.find("access denied"), std::string::npos) << readOnly.err;
}

} // namespace
