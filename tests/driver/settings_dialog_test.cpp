/*
 * Runs the driver's settings dialog without a screen and checks its layout, what it offers and
 * what it stores. Each test adds its cards, writes a script of user actions, calls the driver's
 * exported Configure, then reads the UI log and the registry. The script has to be written before
 * Configure, because the dialog has already ended when that call returns. The fixture poses as
 * version 5.1, so one card can appear in both lists and the choice is stored under HKLM.
 */
#include "machine.h"

#include "support/ui_log.h"

#include <platform/config.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace driver_test;
using testing::ElementsAre;
namespace ui = test_support::ui;

namespace {

// The control identifiers in the dialog template; the scripted clicks and the lookups in the log
// both go by them.
constexpr int kPlayback = 1000, kOk = 1001, kRecording = 1002;

class SettingsDialog : public testing::Test {
protected:
    void SetUp() override { PoseAs(5, 1); } // device interfaces: a card may serve both directions

    int32_t Configure() { return Export<ConfigureProc>("Configure")(); }

    const ui::Dialog& OnlyDialog() {
        // The log is kept in the fixture because the returned reference points into it; a second
        // call replaces the log and ends the life of the earlier reference.
        log_ = ui::ReadLog();
        EXPECT_EQ(log_.dialogs.size(), 1u);
        return log_.dialogs.at(0);
    }

    ui::Log log_;
};

TEST_F(SettingsDialog, IsTheTemplateExactly) {
    AddCard("Speakers", true, true);
    ui::WriteScript({ui::Close()});
    EXPECT_EQ(Configure(), 0);
    const ui::Dialog& dialog = OnlyDialog();
    EXPECT_EQ(dialog.module, "Morlenk.dll");
    EXPECT_EQ(dialog.templateName, "102");
    EXPECT_EQ(dialog.title, "Morlenk Driver Settings");
    EXPECT_EQ(dialog.style, 0x90C808C0u);
    EXPECT_EQ(dialog.fontSize, 9);
    EXPECT_EQ(dialog.fontFace, "MS Sans Serif");
    EXPECT_EQ(dialog.cx, 242);
    EXPECT_EQ(dialog.cy, 102);
    struct Expected {
        int id;
        const char* className;
        const char* text;
        int x, y, cx, cy;
    } controls[] = {
        {kPlayback, "COMBOBOX", "", 8, 17, 182, 50},
        {kOk, "BUTTON", "OK", 153, 79, 47, 14},
        {kRecording, "COMBOBOX", "", 8, 36, 181, 50},
        {-1, "STATIC", "(Playback)", 193, 19, 39, 9},
        {-1, "STATIC", "(Recording)", 191, 39, 44, 9},
        {-1, "BUTTON", "Mapping to sound cards", 1, 2, 239, 70},
        {-1, "STATIC", "(Audio stream will be redirected to those sound cards)", 10, 51, 201, 15},
    };
    // The counts have to match before the loop, which uses one index for both lists; the order of
    // the controls is therefore part of the check.
    ASSERT_EQ(dialog.controls.size(), std::size(controls));
    for (size_t i = 0; i < std::size(controls); ++i) {
        SCOPED_TRACE(i);
        const ui::Control& control = dialog.controls[i];
        EXPECT_EQ(control.id, controls[i].id);
        EXPECT_EQ(control.className, controls[i].className);
        EXPECT_EQ(control.text, controls[i].text);
        EXPECT_EQ(control.x, controls[i].x);
        EXPECT_EQ(control.y, controls[i].y);
        EXPECT_EQ(control.cx, controls[i].cx);
        EXPECT_EQ(control.cy, controls[i].cy);
    }
}

TEST_F(SettingsDialog, ACardOfBothDirectionsIsOfferedAndSavedForBoth) {
    auto card = AddCard("Headset", true, true);
    // No item is selected by the script, so what gets stored is the dialog's own preselection.
    ui::WriteScript({ui::Click(kOk)});
    EXPECT_EQ(Configure(), 0);
    const ui::Dialog& dialog = OnlyDialog();
    EXPECT_THAT(dialog.Find(kPlayback)->items, ElementsAre("Headset"));
    EXPECT_THAT(dialog.Find(kRecording)->items, ElementsAre("Headset"));
    EXPECT_EQ(dialog.Find(kPlayback)->selected, 0);
    EXPECT_EQ(dialog.Find(kRecording)->selected, 0);
    EXPECT_TRUE(dialog.Find(kOk)->enabled);
    EXPECT_EQ(dialog.result, 1);
    // Under device interfaces one path stands for the card in both directions, so both values are
    // equal.
    EXPECT_EQ(StoredValue("DevNode_play"), card.interfacePath);
    EXPECT_EQ(StoredValue("DevNode_rec"), card.interfacePath);
    EXPECT_EQ(StoredValue("FriendlyName_rec"), "Headset");
}

TEST_F(SettingsDialog, TheChosenItemsAreSaved) {
    AddCard("First", true, true);
    auto second = AddCard("Second", true, true);
    // Items are numbered from 0 in the order the cards were added, so 1 is "Second"; the recording
    // list is left untouched.
    ui::WriteScript({ui::Select(kPlayback, 1), ui::Click(kOk)});
    EXPECT_EQ(Configure(), 0);
    EXPECT_EQ(StoredValue("FriendlyName_play"), "Second");
    EXPECT_EQ(StoredValue("DevNode_play"), second.interfacePath);
    EXPECT_EQ(StoredValue("FriendlyName_rec"), "First") << "always preselected: the first item";
}

// OK depends on there being a playback card: with an empty playback list it is disabled, although
// the recording list is filled and usable.
TEST_F(SettingsDialog, WithRecordingCardsOnlyNothingCanBeSaved) {
    AddCard("Microphone", false, true);
    ui::WriteScript({ui::Click(kOk)});
    EXPECT_EQ(Configure(), 0);
    const ui::Dialog& dialog = OnlyDialog();
    EXPECT_TRUE(dialog.Find(kPlayback)->items.empty());
    EXPECT_FALSE(dialog.Find(kOk)->enabled);
    EXPECT_TRUE(dialog.Find(kRecording)->enabled);
    EXPECT_THAT(dialog.Find(kRecording)->items, ElementsAre("Microphone"));
    // The click has no effect on a disabled button, and as the script then holds nothing more, the
    // dialog is closed by default with result 0.
    EXPECT_THAT(dialog.actions, ElementsAre("click 1001 ignored (disabled)", "close (default)"));
    EXPECT_EQ(dialog.result, 0);
    EXPECT_EQ(StoredValue("DevNode_rec"), "<missing>");
}

TEST_F(SettingsDialog, WithPlaybackCardsOnlyTheRecordingChoiceStays) {
    auto speakers = AddCard("Speakers", true, false);
    // Stored beforehand so that the test can tell a value left alone from one overwritten with
    // empty text by OK.
    StoreChoice(false, "stored recording path", "Stored microphone");
    ui::WriteScript({ui::Click(kOk)});
    EXPECT_EQ(Configure(), 0);
    const ui::Dialog& dialog = OnlyDialog();
    EXPECT_TRUE(dialog.Find(kRecording)->items.empty());
    EXPECT_FALSE(dialog.Find(kRecording)->enabled);
    EXPECT_EQ(StoredValue("DevNode_play"), speakers.interfacePath);
    EXPECT_EQ(StoredValue("DevNode_rec"), "stored recording path");
    EXPECT_EQ(StoredValue("FriendlyName_rec"), "Stored microphone");
}

TEST_F(SettingsDialog, EscDoesNothingAndTheCloseBoxSavesNothing) {
    AddCard("Speakers", true, true);
    // Esc comes first: had it ended the dialog, the log would not show the close that follows.
    ui::WriteScript({ui::Escape(), ui::Close()});
    EXPECT_EQ(Configure(), 0);
    const ui::Dialog& dialog = OnlyDialog();
    EXPECT_THAT(dialog.actions, ElementsAre("esc", "close"));
    EXPECT_EQ(dialog.result, 0);
    EXPECT_EQ(dialog.resultNote, "") << "the dialog procedure ended it";
    EXPECT_EQ(StoredValue("DevNode_play"), "<missing>");
}

TEST_F(SettingsDialog, NoCardIsToldAndAnswersMinusOne) {
    // No script is needed, since without cards a message box appears in place of the dialog.
    EXPECT_EQ(Configure(), -1);
    ui::Log log = ui::ReadLog();
    EXPECT_TRUE(log.dialogs.empty());
    ASSERT_EQ(log.messageBoxes.size(), 1u);
    EXPECT_EQ(log.messageBoxes[0].caption, "Morlenk Driver");
    EXPECT_EQ(log.messageBoxes[0].text, "No sound card found! Unable to do the streaming.");
    EXPECT_EQ(log.messageBoxes[0].icon, "error");
}

TEST_F(SettingsDialog, SavingThatFailsIsShownAndTheDialogEndsAllTheSame) {
    AddCard("Speakers", true, true);
    // Version 5.1 keeps the choice under HKLM, so making that root read-only is enough to make the
    // save fail.
    platform::config::Set("registry.hklm_readonly", "1");
    ui::WriteScript({ui::Click(kOk)});
    EXPECT_EQ(Configure(), 0);
    ui::Log log = ui::ReadLog();
    ASSERT_EQ(log.messageBoxes.size(), 1u);
    EXPECT_EQ(log.messageBoxes[0].text, "Unable to save setting to registry.");
    // The result is 1, as after a successful save, so it tells that OK was pressed and not that
    // the choice was stored.
    EXPECT_EQ(log.dialogs.at(0).result, 1);
}

TEST_F(SettingsDialog, DriverConfigureShowsItAndAnswersOne) {
    AddCard("Speakers", true, true);
    ui::WriteScript({ui::Close()});
    auto driverProc = Export<DRIVERPROC>("DriverProc");
    // The installable driver entry answers 1 here although the dialog was closed without saving,
    // where Configure itself answers 0.
    EXPECT_EQ(driverProc(0, nullptr, DRV_CONFIGURE, 0, 0), 1);
    EXPECT_EQ(OnlyDialog().title, "Morlenk Driver Settings");
}

} // namespace
