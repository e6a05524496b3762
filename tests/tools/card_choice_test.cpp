// Choosing the real cards behind the virtual devices from a script: cardtool
// choose stores the choice exactly where the driver's dialog does, the driver
// then plays through it without asking, and cards that cannot serve a
// direction, or are the virtual devices themselves, are refused.
#include "support/process.h"
#include "support/test_root.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

using test_support::InRoot;
using test_support::ProgramPath;
using test_support::RunResult;
using testing::HasSubstr;

namespace {

// Runs cardtool as a process of its own, so calls share nothing in memory: what one call adds or
// chooses reaches the next only through what the tool has stored.
RunResult Cardtool(const std::vector<std::string>& args) {
    return test_support::Run(ProgramPath("cardtool"), args);
}

// The value after `word` on the first line of `listing` that has it.
std::string Field(const std::string& listing, const std::string& card, const std::string& word) {
    // When the card is missing this yields npos, and the next search, started at npos, finds
    // nothing either. One check after both searches therefore covers a missing card and a missing
    // word.
    size_t at = listing.find(card);
    // The search starts at the card's name but does not stop at the end of its entry. Ask only for
    // a word that the card has: Speakers has render and capture, Microphone only capture.
    at = listing.find(word + " ", at);
    if (at == std::string::npos)
        return "";
    // Skips the padding between the word and its value. The value then runs to the end of the line
    // and may hold spaces; on a last line without a newline, substr stops at the end of the text.
    at = listing.find_first_not_of(' ', at + word.size());
    return listing.substr(at, listing.find('\n', at) - at);
}

// The stored value as regtool prints it, with its newline, which is why the expected values below
// end in one. A failed read comes back as the error text in angle brackets, so an absent value
// cannot pass for a stored one.
std::string Stored(const std::string& value) {
    RunResult run = test_support::Run(ProgramPath("regtool"),
                                      {"get", "HKCU\\Software\\Veldroc\\Morlenk", value});
    return run.exitCode == 0 ? run.out : "<" + run.err + ">";
}

// The steps build on each other: two cards and no choice, then refused choices, then a good one
// that is played through, then a second one that replaces it. Moving a step changes what the later
// checks see.
TEST(CardChoice, ChooseStoresWhatTheDialogStoresAndTheDriverPlaysThroughIt) {
    ASSERT_EQ(test_support::Run(ProgramPath("regserver"), {"Tolvane.dll"}).exitCode, 0);
    const std::string sink = InRoot("speakers.raw");
    // Speakers serves both directions and is added first; Microphone only records and comes
    // second, which makes it card 0001 in the cases below. The sink file receives what is played,
    // so its size can be checked later.
    ASSERT_EQ(Cardtool({"add", "--name", "Speakers", "--play", "--record", "--speed", "0", "--sink",
                        "file:" + sink})
                  .exitCode,
              0);
    ASSERT_EQ(Cardtool({"add", "--name", "Microphone", "--record"}).exitCode, 0);
    RunResult none = Cardtool({"chosen"});
    EXPECT_EQ(none.out, "play    none chosen (cardtool choose --play CARD)\n"
                        "record  none chosen (cardtool choose --record CARD)\n");

    // Exit code 2 is for a command line that names no direction, 1 for a card that is unknown or
    // cannot serve the direction. The last case pairs a good playback card with an unknown
    // recording card, so the command as a whole has to fail.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    } refusals[] = {
        {{"choose"}, 2, "choose needs --play CARD, --record CARD or both"},
        {{"choose", "--play", "Microphone"}, 1, "card \"Microphone\" cannot play"},
        {{"choose", "--play", "0001"}, 1, "card 0001 (Microphone) cannot play"},
        {{"choose", "--record", "Headset"}, 1, "no sound card \"Headset\""},
        {{"choose", "--play", "Speakers", "--record", "9999"}, 1, "no sound card \"9999\""},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        RunResult run = Cardtool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_THAT(run.err, HasSubstr(c.says));
    }
    // Finding "<" at position 0 means that regtool failed to read the value. This must come before
    // the first good choice. After the last refusal it also shows that the valid Speakers half was
    // not stored on its own.
    EXPECT_EQ(Stored("DevNode_play").rfind("<", 0), 0u) << "a refusal stores nothing";

    // One card is given by name and the other by number; the answer prints the name for both.
    RunResult chose = Cardtool({"choose", "--play", "Speakers", "--record", "0001"});
    ASSERT_EQ(chose.exitCode, 0) << chose.err;
    EXPECT_EQ(chose.out, "play    Speakers\nrecord  Microphone\n");
    // The expected device identifiers are taken from cardtool's own listing rather than written
    // out here, so the test does not depend on how they are formed.
    std::string listing = Cardtool({"list"}).out;
    std::string render = Field(listing, "Speakers", "render");
    std::string capture = Field(listing, "Microphone", "capture");
    EXPECT_EQ(Stored("DevNode_play"), render + "\n");
    EXPECT_EQ(Stored("FriendlyName_play"), "Speakers\n");
    EXPECT_EQ(Stored("DevNode_rec"), capture + "\n");
    EXPECT_EQ(Stored("FriendlyName_rec"), "Microphone\n");
    EXPECT_EQ(Cardtool({"chosen"}).out, "play    Speakers\n        " + render +
                                            "\nrecord  Microphone\n        " + capture + "\n");

    RunResult played =
        test_support::Run(ProgramPath("waveplay"), {"--device", "Virtual Device Playback", "--tone",
                                                    "440", "--seconds", "0.1"});
    EXPECT_EQ(played.exitCode, 0) << played.err;
    // 0.1 seconds in 17640 bytes is 176400 bytes a second, the rate of 16-bit stereo at 44100 Hz:
    // 4410 frames of 4 bytes.
    EXPECT_EQ(test_support::ReadFile(sink).size(), 17640u) << "played through the chosen card";
    EXPECT_EQ(test_support::ReadFile(InRoot("ui.log")).find("Morlenk Driver Settings"),
              std::string::npos)
        << "no dialog was needed";

    // A card that plays and records serves either direction.
    RunResult both = Cardtool({"choose", "--play", "Speakers", "--record", "Speakers"});
    // Recording moves from Microphone to Speakers, so the earlier choice is overwritten. The old
    // listing still serves because no card was added or removed since.
    ASSERT_EQ(both.exitCode, 0) << both.err;
    EXPECT_EQ(Stored("FriendlyName_rec"), "Speakers\n");
    EXPECT_EQ(Stored("DevNode_rec"), Field(listing, "Speakers", "capture") + "\n");
}

// Without a choice and with nobody to answer the dialog, the driver's own
// error stays and one line says how to choose.
TEST(CardChoice, WithoutAChoiceTheProgramsSayHowToChoose) {
    ASSERT_EQ(test_support::Run(ProgramPath("regserver"), {"Tolvane.dll"}).exitCode, 0);
    // A card for both directions exists, so what is missing in the two cases is the choice and not
    // a card.
    ASSERT_EQ(
        Cardtool({"add", "--name", "Speakers", "--play", "--record", "--speed", "0"}).exitCode, 0);
    const struct {
        const char* program;
        std::vector<std::string> args;
        const char* device;
        const char* option;
    } cases[] = {
        {"waveplay",
         {"--device", "Virtual Device Playback", "--tone", "440"},
         "Playback",
         "--play"},
        {"waverec",
         {"--device", "Virtual Device Record", "--seconds", "0.1", InRoot("x.wav")},
         "Record",
         "--record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        RunResult run = test_support::Run(ProgramPath(c.program), c.args);
        EXPECT_EQ(run.exitCode, 1);
        // Error 6 is MMSYSERR_NODRIVER. The driver's text and the advice are matched separately,
        // so the advice has to be added to the error and cannot replace it.
        EXPECT_THAT(run.err, HasSubstr("There is no driver installed on your system. (6)\n"));
        EXPECT_THAT(run.err,
                    HasSubstr(std::string("no real sound card is chosen for \"Virtual "
                                          "Device ") +
                              c.device +
                              "\" and nobody could answer the driver's "
                              "dialog; choose one with: cardtool choose " +
                              c.option + " CARD (cards of root " + test_support::RootPath()));
    }
}

// The virtual devices' own ALSA PCMs are not cards: one behind the virtual
// devices would feed them into themselves.
TEST(CardChoice, TheVirtualDevicesAlsaPcmsAreNotOfferedOrAddedAsCards) {
    const std::string config = InRoot("asound.conf");
    // The stream is a temporary that is closed at the end of this statement, so the whole file is
    // on disk before cardtool reads it.
    std::ofstream(config) << "pcm.virtual_playback { type virtualdevice hint { show on "
                             "description \"Virtual Device Playback\" } }\n"
                             "pcm.virtual_record { type virtualdevice hint { show on "
                             "description \"Virtual Device Record\" } }\n"
                             "pcm.desk { type hw card 0 hint { show on description \"Desk\" } }\n";
    // Set in the test's own process for the programs it starts. The checks up to unsetenv are
    // EXPECT, not ASSERT: a failed ASSERT would return early and leave the variable set for later
    // tests.
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    RunResult devices = Cardtool({"alsa-devices"});
    EXPECT_EQ(devices.exitCode, 0) << devices.err;
    // Without this check an empty listing would satisfy the next one.
    EXPECT_THAT(devices.out, HasSubstr("desk"));
    EXPECT_THAT(devices.out, testing::Not(HasSubstr("virtual_")));
    // The plug form wraps the virtual device under another name, so the refusal must go by the
    // ALSA type underneath, while the message repeats the name as it was given.
    for (const char* device : {"virtual_playback", "virtual_record", "plug:virtual_playback"}) {
        SCOPED_TRACE(device);
        RunResult added = Cardtool({"add", "--name", "Loop", "--alsa", device, "--play"});
        EXPECT_EQ(added.exitCode, 1);
        EXPECT_THAT(added.err, HasSubstr(std::string("\"") + device +
                                         "\" is a virtual device itself (ALSA type "
                                         "virtualdevice)"));
    }
    EXPECT_EQ(Cardtool({"add", "--name", "Desk", "--alsa", "desk", "--play"}).exitCode, 0);
    unsetenv("ALSA_CONFIG_PATH");
}

} // namespace
