// The desktop backend: message boxes and dialogs as real windows on an X
// server of each test's own, used with the keyboard and the mouse as a person
// would, and read back through the accessibility interface. The probe shows
// a Yes/No box, then the test module's settings dialog (Alpha, Beta and a
// long name for playback, an empty and disabled recording list) and prints
// "answer <id>" and "result <value>" (10 + the chosen item for OK, -5 when
// closed).
#include "support/desktop.h"
#include "support/process.h"
#include "support/test_root.h"
#include "support/ui_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

namespace {

namespace ui = test_support::ui;
using test_support::Accessible;
using test_support::FindAccessible;
using testing::HasSubstr;

const char* const kBox = "Probe";
const char* const kDialog = "Morlenk Driver Settings";

std::string ProbeModule() {
    return test_support::TestDirectory() + "/modules/user_resources.dll";
}

class OnTheDesktop : public testing::Test {
protected:
    void SetUp() override {
        if (!desktop_.unavailable().empty())
            GTEST_SKIP() << "no desktop for this test: " << desktop_.unavailable();
        ui::UseBackend("desktop");
    }

    // Runs the probe without a terminal while the test acts on its windows.
    std::shared_future<test_support::RunResult> StartProbe(std::vector<std::string> args = {}) {
        args.insert(args.begin(), ProbeModule());
        probe_ = std::async(std::launch::async, [args] {
                     return test_support::Run("user_terminal_probe", args, "", 100000);
                 }).share();
        return probe_;
    }

    // The window's objects, which the test cannot go on without.
    std::vector<Accessible> Window(const char* title) {
        std::vector<Accessible> objects = desktop_.WaitForWindow(title);
        if (objects.empty()) {
            bool ended = probe_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            ADD_FAILURE() << "no window \"" << title << "\" was shown"
                          << (ended ? "; the probe ended: " + probe_.get().err : "");
        }
        return objects;
    }

    test_support::Desktop desktop_;
    std::shared_future<test_support::RunResult> probe_;
};

TEST_F(OnTheDesktop, AMessageBoxHasItsCaptionIconTextAndButtonsAndAnswersTheOneClicked) {
    auto probe = StartProbe();
    std::vector<Accessible> box = Window(kBox);

    ASSERT_FALSE(box.empty());
    EXPECT_EQ(box[0].role, "dialog");
    EXPECT_NE(FindAccessible(box, "icon", "question"), nullptr);
    EXPECT_NE(FindAccessible(box, "label", "Go on?"), nullptr);
    const Accessible* yes = FindAccessible(box, "push button", "Yes");
    const Accessible* no = FindAccessible(box, "push button", "No");
    ASSERT_TRUE(yes && no);
    EXPECT_LT(yes->x, no->x) << "the buttons in the order of the box";
    desktop_.Click(*no);
    ASSERT_FALSE(Window(kDialog).empty());
    EXPECT_TRUE(desktop_.PressCloseBox(kDialog));
    test_support::RunResult run = probe.get();
    EXPECT_EQ(run.out, "answer 7\nresult -5\n") << run.err;
    EXPECT_TRUE(ui::ReadLog().dialogs.empty()) << "a person's answers are not logged";
}

TEST_F(OnTheDesktop, TheDialogIsAWindowOfItsTemplate) {
    auto probe = StartProbe();
    desktop_.Press(kBox, {"Return"});
    std::vector<Accessible> dialog = Window(kDialog);
    ASSERT_FALSE(dialog.empty());
    EXPECT_EQ(dialog[0].role, "frame");
    const Accessible* playback = FindAccessible(dialog, "combo box", "Playback");
    const Accessible* recording = FindAccessible(dialog, "combo box", "Recording");
    const Accessible* ok = FindAccessible(dialog, "push button", "OK");
    ASSERT_TRUE(playback && recording && ok);
    EXPECT_TRUE(playback->enabled);
    EXPECT_FALSE(recording->enabled);
    EXPECT_TRUE(ok->enabled);
    EXPECT_NE(FindAccessible(dialog, "menu item", "Beta"), nullptr);
    EXPECT_NE(FindAccessible(dialog, "label", "(Playback)"), nullptr);
    EXPECT_NE(FindAccessible(dialog, "label", "Mapping to sound cards"), nullptr);
    // Where the template puts them, in dialog units of 242 x 102 for the whole.
    const Accessible& window = dialog[0];
    auto across = [&](const Accessible& thing) {
        return (thing.x - window.x) * 242.0 / window.width;
    };
    auto down = [&](const Accessible& thing) {
        return (thing.y - window.y) * 102.0 / window.height;
    };
    EXPECT_NEAR(across(*playback), 8, 3);
    EXPECT_NEAR(down(*playback), 17, 4);
    EXPECT_NEAR(down(*recording), 36, 4);
    EXPECT_NEAR(across(*ok), 153, 3);
    EXPECT_NEAR(down(*ok), 79, 4);
    EXPECT_NEAR(ok->width * 242.0 / window.width, 47, 4);
    // Esc is IDCANCEL, which this procedure leaves alone: the dialog stays.
    desktop_.Press(kDialog, {"Escape"});
    EXPECT_EQ(probe.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    EXPECT_TRUE(desktop_.PressCloseBox(kDialog));
    EXPECT_EQ(probe.get().out, "answer 6\nresult -5\n");
}

TEST_F(OnTheDesktop, WithTheKeyboardAListIsChosenAndOKPressed) {
    ui::UseBackend(""); // the default, for a program without a terminal but with a display
    auto probe = StartProbe();
    // Esc does nothing to a box without Cancel; Enter takes the default button.
    desktop_.Press(kBox, {"Escape", "Return"});
    ASSERT_FALSE(Window(kDialog).empty());
    // The first tab stop, Playback, has the focus; Tab goes on to OK.
    desktop_.Press(kDialog, {"Down", "Tab", "Return"});
    test_support::RunResult run = probe.get();
    EXPECT_EQ(run.out, "answer 6\nresult 11\n") << run.err;
}

TEST_F(OnTheDesktop, WithTheMouseAListIsChosenAndOKPressed) {
    auto probe = StartProbe();
    desktop_.Press(kBox, {"Return"});
    std::vector<Accessible> dialog = Window(kDialog);
    const Accessible* playback = FindAccessible(dialog, "combo box", "Playback");
    ASSERT_NE(playback, nullptr);
    desktop_.Click(*playback);
    // The list drops down: its items now have a place on the screen.
    const Accessible* beta = nullptr;
    for (int attempt = 0; attempt < 50 && !beta; ++attempt) {
        dialog = desktop_.WaitForWindow(kDialog);
        beta = FindAccessible(dialog, "menu item", "Beta");
        if (beta && beta->width <= 1)
            beta = nullptr;
    }
    ASSERT_NE(beta, nullptr) << "the list did not drop down";
    desktop_.Click(*beta);
    const Accessible* ok = FindAccessible(dialog, "push button", "OK");
    ASSERT_NE(ok, nullptr);
    desktop_.Click(*ok);
    EXPECT_EQ(probe.get().out, "answer 6\nresult 11\n");
}

TEST_F(OnTheDesktop, ADisabledButtonIsShownAsSuchAndTakesNoClick) {
    auto probe = StartProbe({"disabled-ok"});
    desktop_.Press(kBox, {"Return"});
    std::vector<Accessible> dialog = Window(kDialog);
    const Accessible* ok = FindAccessible(dialog, "push button", "OK");
    ASSERT_NE(ok, nullptr);
    EXPECT_FALSE(ok->enabled);
    desktop_.Click(*ok);
    EXPECT_EQ(probe.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    EXPECT_TRUE(desktop_.PressCloseBox(kDialog));
    EXPECT_EQ(probe.get().out, "answer 6\nresult -5\n");
}

// Needs no X server: without a display that opens, asking for the desktop
// fails the calls and says why (the dialog procedure never runs), and the
// default is headless.
TEST(Desktop, WithoutADisplayItIsAClearErrorOrNotChosen) {
    const char* const kNowhere = ":65534"; // no X server there
    struct Case {
        const char* display; // null: none
        const char* backend;
        const char* out;
        std::vector<std::string> said;
    } cases[] = {
        {nullptr,
         "desktop",
         "answer 0\nresult -1\n",
         {"ui.backend = desktop: the message box \"Probe\" is not shown: there is no display "
          "(DISPLAY is not set)",
          "ui.backend = desktop: the dialog \"Morlenk Driver Settings\" of user_resources.dll is "
          "not shown"}},
        {kNowhere,
         "desktop",
         "answer 0\nresult -1\n",
         {"is not shown: the display \":65534\" cannot be opened"}},
        {kNowhere, "", "answer 6\nresult -5\n", {"nobody is at this machine"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.display ? c.display : "no display") + ", backend " + c.backend);
        if (c.display)
            setenv("DISPLAY", c.display, 1);
        else
            unsetenv("DISPLAY");
        ui::UseBackend(c.backend);
        test_support::RunResult run = test_support::Run("user_terminal_probe", {ProbeModule()});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
        for (const std::string& said : c.said)
            EXPECT_THAT(run.err, HasSubstr(said));
    }
    EXPECT_THAT(test_support::ReadDebugLog(),
                HasSubstr("ui.backend: the desktop is not available (the display \":65534\" "
                          "cannot be opened); using headless"));
    unsetenv("DISPLAY");
}

} // namespace
