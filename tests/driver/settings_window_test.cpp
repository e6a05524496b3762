// The settings dialog as a window on the desktop: a person chooses the cards
// with the keyboard or the mouse, and only OK stores the choice. The dialog
// runs in a child process (configure_probe) on an X server of the test's own.
#include "machine.h"

#include "support/desktop.h"
#include "support/process.h"
#include "support/test_root.h"
#include "support/ui_log.h"

#include <platform/config.h>

#include <gtest/gtest.h>

#include <future>

using namespace driver_test;
using test_support::Accessible;
using test_support::FindAccessible;
namespace ui = test_support::ui;

namespace {

const char* const kSettings = "Morlenk Driver Settings";

class SettingsWindow : public testing::Test {
protected:
    void SetUp() override {
        if (!desktop_.unavailable().empty())
            GTEST_SKIP() << "no desktop for this test: " << desktop_.unavailable();
        PoseAs(5, 1); // device interfaces: a card may serve both directions
        speakers_ = AddCard("Speakers", true, true);
        headset_ = AddCard("Headset", true, true);
        ui::UseBackend("desktop");
    }

    // Shows the settings dialog in a child; get() is what Configure printed.
    std::shared_future<test_support::RunResult> Configure() {
        configure_ = std::async(std::launch::async, [] {
                         return test_support::Run("configure_probe", {}, "", 100000);
                     }).share();
        return configure_;
    }

    static void ExpectConfigured(std::shared_future<test_support::RunResult>& configure) {
        const test_support::RunResult& run = configure.get();
        EXPECT_EQ(run.out, "configure 0\n") << run.err;
    }

    std::vector<Accessible> Settings() {
        std::vector<Accessible> objects = desktop_.WaitForWindow(kSettings);
        if (objects.empty()) {
            bool ended = configure_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            ADD_FAILURE() << "the settings dialog was not shown"
                          << (ended ? "; the program ended: " + configure_.get().err : "");
        }
        return objects;
    }

    // Clicks an item of a list, which drops down when clicked.
    void ChooseWithTheMouse(const std::string& list, const std::string& item) {
        std::vector<Accessible> objects = Settings();
        const Accessible* combo = FindAccessible(objects, "combo box", list);
        ASSERT_NE(combo, nullptr) << list;
        desktop_.Click(*combo);
        for (int attempt = 0; attempt < 50; ++attempt) {
            objects = desktop_.WaitForWindow(kSettings);
            for (const Accessible& object : objects) // the items of the dropped-down list
                if (object.role == "menu item" && object.name == item && object.width > 1) {
                    desktop_.Click(object);
                    return;
                }
        }
        FAIL() << "the list " << list << " did not drop down with " << item;
    }

    test_support::Desktop desktop_;
    std::shared_future<test_support::RunResult> configure_;
    platform::cards::Card speakers_, headset_;
};

TEST_F(SettingsWindow, IsAWindowWithTwoListsAndOKAndOnlyOKStores) {
    auto configure = Configure();
    std::vector<Accessible> window = Settings();
    ASSERT_FALSE(window.empty());
    for (const char* list : {"Playback", "Recording"}) {
        SCOPED_TRACE(list);
        const Accessible* combo = FindAccessible(window, "combo box", list);
        ASSERT_NE(combo, nullptr);
        EXPECT_TRUE(combo->enabled);
        EXPECT_NE(FindAccessible(window, "menu item", "Speakers"), nullptr);
        EXPECT_NE(FindAccessible(window, "menu item", "Headset"), nullptr);
    }
    const Accessible* ok = FindAccessible(window, "push button", "OK");
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->enabled);
    // Kept in the build tree for a person to look at; not compared.
    std::string shot = test_support::TestDirectory() + "/artifacts/settings_dialog.png";
    EXPECT_TRUE(desktop_.Screenshot(kSettings, shot)) << shot;

    desktop_.Press(kSettings, {"Down", "Escape"}); // a choice, then Esc: nothing happens
    EXPECT_EQ(configure.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout)
        << "Esc leaves the dialog open";
    EXPECT_TRUE(desktop_.PressCloseBox(kSettings));
    ExpectConfigured(configure);
    EXPECT_EQ(StoredValue("DevNode_play"), "<missing>");
    EXPECT_EQ(StoredValue("DevNode_rec"), "<missing>");
}

TEST_F(SettingsWindow, AChoiceWithTheKeyboardIsStoredByOK) {
    auto configure = Configure();
    ASSERT_FALSE(Settings().empty());
    // Playback has the focus; Tab goes to OK, then Recording; Shift+Tab back to OK.
    desktop_.Press(kSettings, {"Down", "Tab", "Tab", "Down", "shift+Tab", "space"});
    ExpectConfigured(configure);
    EXPECT_EQ(StoredValue("DevNode_play"), headset_.interfacePath);
    EXPECT_EQ(StoredValue("DevNode_rec"), headset_.interfacePath);
}

TEST_F(SettingsWindow, AChoiceWithTheMouseIsStoredByOK) {
    auto configure = Configure();
    ChooseWithTheMouse("Playback", "Headset");
    std::vector<Accessible> window = Settings();
    const Accessible* ok = FindAccessible(window, "push button", "OK");
    ASSERT_NE(ok, nullptr);
    desktop_.Click(*ok);
    ExpectConfigured(configure);
    EXPECT_EQ(StoredValue("FriendlyName_play"), "Headset");
    EXPECT_EQ(StoredValue("DevNode_rec"), speakers_.interfacePath);
}

TEST_F(SettingsWindow, AFailedSaveIsAMessageBoxOverTheDialog) {
    platform::config::Set("registry.hklm_readonly", "1");
    auto configure = Configure();
    std::vector<Accessible> window = Settings();
    const Accessible* ok = FindAccessible(window, "push button", "OK");
    ASSERT_NE(ok, nullptr);
    desktop_.Click(*ok);
    std::vector<Accessible> box = desktop_.WaitForWindow("Morlenk Driver");
    ASSERT_FALSE(box.empty()) << "no message box";
    EXPECT_NE(FindAccessible(box, "icon", "error"), nullptr);
    EXPECT_NE(FindAccessible(box, "label", "Unable to save setting to registry."), nullptr);
    const Accessible* answer = FindAccessible(box, "push button", "OK");
    ASSERT_NE(answer, nullptr);
    desktop_.Click(*answer);
    ExpectConfigured(configure); // the dialog ends all the same
}

} // namespace
