// Modal dialogs from a module's templates, driven by the scripted backend:
// the controls as the template has them, the dialog procedure's part, the
// script's actions, the modal loop, and the failures.
#include "user_fixture.h"

#include "support/test_root.h"
#include "support/ui_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

using testing::ElementsAre;
using testing::ElementsAreArray;
namespace ui = test_support::ui;

namespace {

// Runs modal dialogs from the test module's templates with a script in place of a person, and
// checks what came of them. A test writes its script first, then calls DialogBoxParamA, which
// returns once the dialog has ended, and then reads the log of what was shown and done. A dialog
// procedure is a plain function pointer without captures, so it shares data with its test through
// g_settings or through static variables. These must be set before the call.
constexpr int kSettings = 102;
constexpr int kPlayback = 1000;
constexpr int kOk = 1001;
constexpr int kRecording = 1002;

// What the settings dialog's procedure does, and what it saw.
struct Settings {
    std::vector<std::string> playback;
    std::vector<std::string> recording;
    const char* messageOnOk = nullptr; // a message box shown before ending
    bool fill = true;                  // fill the combo boxes in WM_INITDIALOG
    bool endOnClose = true;

    std::vector<ui::Control> seenAtInit;
    // The second value is stored as 0, because SettingsProc does not look at its lParam.
    std::vector<std::pair<WPARAM, LPARAM>> commands;
    // -2 means that OK was never handled, which differs from the -1 that Chosen returns when
    // nothing is selected.
    int chosenPlayback = -2;
    int chosenRecording = -2;
};

// The settings that SettingsProc works on. It dereferences the pointer without a check for every
// message, so the pointer must be set before the dialog is created and stay valid until it has
// ended.
Settings* g_settings = nullptr;

// Gives each item 100 plus its index as data, so that a test can tell the data from the index: the
// second item is at 1 and carries 101. The index is the one CB_ADDSTRING returned, so the data
// would go to the right item in a sorted list too.
void Fill(HWND dialog, int combo, const std::vector<std::string>& items) {
    for (const std::string& item : items) {
        LRESULT at = SendDlgItemMessageA(dialog, combo, CB_ADDSTRING, 0, LPARAM(item.c_str()));
        SendDlgItemMessageA(dialog, combo, CB_SETITEMDATA, WPARAM(at), LPARAM(100 + at));
    }
    // An empty list is left without a selection, for which Chosen returns -1.
    if (!items.empty())
        SendDlgItemMessageA(dialog, combo, CB_SETCURSEL, 0, 0);
}

// Returns the data of the selected item and not its index, so with items from Fill the result is
// 100 or more. The index is tested first, because CB_ERR is no item to ask for data.
int Chosen(HWND dialog, int combo) {
    LRESULT at = SendDlgItemMessageA(dialog, combo, CB_GETCURSEL, 0, 0);
    return at == CB_ERR ? -1
                        : int(SendDlgItemMessageA(dialog, combo, CB_GETITEMDATA, WPARAM(at), 0));
}

// The settings dialog's procedure, in the way the driver's is written.
INT_PTR SettingsProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    Settings& settings = *g_settings;
    switch (message) {
    case WM_INITDIALOG:
        if (settings.fill) {
            Fill(dialog, kPlayback, settings.playback);
            Fill(dialog, kRecording, settings.recording);
            // OK can be pressed only if there is a playback item, and the recording list is
            // enabled only if it has items. The tests of ignored actions get their disabled
            // controls from these two lines.
            EnableWindow(GetDlgItem(dialog, kOk), !settings.playback.empty());
            EnableWindow(GetDlgItem(dialog, kRecording), !settings.recording.empty());
        }
        return TRUE;
    case WM_COMMAND:
        // Stored before the test for OK, so that notifications the procedure does not act on, such
        // as CBN_SELCHANGE, are seen by the tests as well.
        settings.commands.emplace_back(wparam, 0);
        // Comparing the whole word parameter works for a click because BN_CLICKED is 0, which
        // makes the value equal to the id. A new selection in the playback list arrives as 65536 +
        // 1000 and is left alone.
        if (wparam != kOk)
            return FALSE;
        settings.chosenPlayback = Chosen(dialog, kPlayback);
        settings.chosenRecording = Chosen(dialog, kRecording);
        // MessageBoxA returns only when the box is answered, so the dialog is still open behind it
        // and ends afterwards.
        if (settings.messageOnOk)
            MessageBoxA(dialog, settings.messageOnOk, "Morlenk Driver", MB_OK | MB_ICONERROR);
        EndDialog(dialog, 1);
        return TRUE;
    case WM_CLOSE:
        // FALSE without EndDialog leaves the dialog open, and the script goes on with its next
        // action.
        if (!settings.endOnClose)
            return FALSE;
        EndDialog(dialog, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

// Selects the scripted backend, loads the module with the templates and points g_settings at
// settings that belong to this test alone. The assertion in SetUp keeps the test body from running
// without a module. Tests change settings_ before they show the dialog, since SettingsProc fills
// the controls from it in WM_INITDIALOG.
class Dialogs : public testing::Test {
protected:
    void SetUp() override {
        ui::UseBackend("scripted");
        module_ = user_test::TestModule();
        ASSERT_NE(module_, nullptr);
        g_settings = &settings_;
    }
    void TearDown() override { g_settings = nullptr; }

    INT_PTR ShowSettings(HWND owner = nullptr) {
        return DialogBoxParamA(module_, MAKEINTRESOURCEA(kSettings), owner, SettingsProc, 0);
    }

    // The one dialog of the log.
    static ui::Dialog TheDialog() {
        // A function that returns a value cannot use ASSERT_EQ, so a wrong count is reported here
        // and the caller goes on with an empty dialog instead of reading past the list.
        ui::Log log = ui::ReadLog();
        EXPECT_EQ(log.dialogs.size(), 1u);
        return log.dialogs.empty() ? ui::Dialog{} : log.dialogs[0];
    }

    HMODULE module_ = nullptr;
    Settings settings_;
};

TEST_F(Dialogs, AreBuiltExactlyAsTheirTemplateSays) {
    settings_.fill = false;
    settings_.endOnClose = false;
    HWND focus = nullptr, first = nullptr, dialogSeen = nullptr, active = nullptr;
    LPARAM param = 0;
    // A lambda with captures cannot be passed as a dialog procedure. The captureless one below
    // calls this static function instead, whose references are to locals of this test and hold
    // only while it runs.
    static std::function<void(HWND, WPARAM, LPARAM)> atInit;
    atInit = [&](HWND dialog, WPARAM wparam, LPARAM lparam) {
        dialogSeen = dialog;
        focus = HWND(wparam);
        first = GetDlgItem(dialog, kPlayback);
        param = lparam;
        active = GetActiveWindow();
    };
    auto proc = [](HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) -> INT_PTR {
        if (message == WM_INITDIALOG)
            atInit(dialog, wparam, lparam);
        // The procedure never calls EndDialog, not even for WM_CLOSE. With no script the default
        // close is applied, and the result is 0 with the note that the procedure did not end it.
        return FALSE;
    };
    EXPECT_EQ(DialogBoxParamA(module_, MAKEINTRESOURCEA(kSettings), nullptr, proc, 0x5EED), 0);
    EXPECT_EQ(focus, first) << "WM_INITDIALOG names the first tab stop";
    EXPECT_EQ(param, 0x5EED);
    EXPECT_EQ(active, dialogSeen);
    EXPECT_FALSE(IsWindow(dialogSeen)) << "the dialog is gone when DialogBoxParamA returns";
    EXPECT_EQ(GetActiveWindow(), nullptr);

    ui::Dialog dialog = TheDialog();
    EXPECT_EQ(dialog.backend, "scripted");
    EXPECT_EQ(dialog.module, "user_resources.dll");
    EXPECT_EQ(dialog.templateName, "102");
    EXPECT_EQ(dialog.title, "Morlenk Driver Settings");
    EXPECT_EQ(dialog.style, 0x90C808C0u);
    EXPECT_EQ(dialog.fontSize, 9);
    EXPECT_EQ(dialog.fontFace, "MS Sans Serif");
    EXPECT_EQ(std::vector<int>({dialog.x, dialog.y, dialog.cx, dialog.cy}),
              std::vector<int>({0, 0, 242, 102}));
    struct Expected {
        int id;
        const char* className;
        const char* text;
        uint32_t style;
        int x, y, cx, cy;
        bool enabled;
    };
    // In the template's order and compared by position, because four of the controls share the id
    // -1. OK alone starts disabled, as its style includes WS_DISABLED (0x08000000), and here no
    // procedure enables it.
    const Expected expected[] = {
        {1000, "COMBOBOX", "", 0x50210003, 8, 17, 182, 50, true},
        {1001, "BUTTON", "OK", 0x58010000, 153, 79, 47, 14, false},
        {1002, "COMBOBOX", "", 0x50210003, 8, 36, 181, 50, true},
        {-1, "STATIC", "(Playback)", 0x50020000, 193, 19, 39, 9, true},
        {-1, "STATIC", "(Recording)", 0x50020000, 191, 39, 44, 9, true},
        {-1, "BUTTON", "Mapping to sound cards", 0x50000007, 1, 2, 239, 70, true},
        {-1, "STATIC", "(Audio stream will be redirected to those sound cards)", 0x50020000, 10, 51,
         201, 15, true},
    };
    // Fatal on a mismatch, because the loop below indexes the logged controls by the expected
    // count.
    ASSERT_EQ(dialog.controls.size(), std::size(expected));
    for (size_t at = 0; at < std::size(expected); ++at) {
        SCOPED_TRACE(at);
        const ui::Control& control = dialog.controls[at];
        const Expected& e = expected[at];
        EXPECT_EQ(control.id, e.id);
        EXPECT_EQ(control.className, e.className);
        EXPECT_EQ(control.text, e.text);
        EXPECT_EQ(control.style, e.style);
        EXPECT_EQ(std::vector<int>({control.x, control.y, control.cx, control.cy}),
                  std::vector<int>({e.x, e.y, e.cx, e.cy}));
        EXPECT_EQ(control.enabled, e.enabled);
        EXPECT_TRUE(control.items.empty());
    }
    EXPECT_THAT(dialog.actions, ElementsAre("close (default)"));
    EXPECT_TRUE(dialog.ended);
    EXPECT_EQ(dialog.result, 0);
    EXPECT_EQ(dialog.resultNote, "not ended by its procedure");
}

TEST_F(Dialogs, ShowWhatTheProcedurePutIntoThemAndTakeTheScriptsChoices) {
    settings_.playback = {"Card A", "Card B"};
    settings_.recording = {"Mic"};
    // Fill selects item 0 in both lists. The script moves playback to item 1, whose data is 100 +
    // 1 = 101, and leaves recording at item 0 with 100.
    ui::WriteScript({ui::Select(kPlayback, 1), ui::Click(kOk)});
    EXPECT_EQ(ShowSettings(), 1);
    EXPECT_EQ(settings_.chosenPlayback, 101);
    EXPECT_EQ(settings_.chosenRecording, 100);
    EXPECT_THAT(settings_.commands,
                ElementsAre(std::pair(MAKEWPARAM(kPlayback, CBN_SELCHANGE), LPARAM(0)),
                            std::pair(WPARAM(kOk), LPARAM(0))))
        << "a person's choice is reported, the program's own CB_SETCURSEL is not";

    // The log holds the controls as they were when the dialog appeared, so playback is still at 0
    // here although the script chose 1 later.
    ui::Dialog dialog = TheDialog();
    const ui::Control* playback = dialog.Find(kPlayback);
    ASSERT_NE(playback, nullptr);
    EXPECT_THAT(playback->items, ElementsAre("Card A", "Card B"));
    EXPECT_EQ(playback->selected, 0) << "as first shown";
    EXPECT_TRUE(dialog.Find(kOk)->enabled);
    EXPECT_THAT(dialog.Find(kRecording)->items, ElementsAre("Mic"));
    EXPECT_THAT(dialog.actions, ElementsAre("select 1000 1", "click 1001"));
    EXPECT_EQ(dialog.result, 1);
    EXPECT_EQ(ui::ReadScript(), "") << "the script's actions were taken out";
}

TEST_F(Dialogs, ActionsThatCannotBeAppliedAreLoggedAndSkipped) {
    struct Case {
        const char* what;
        std::vector<std::string> playback, recording;
        std::vector<std::string> script;
        std::vector<std::string> actions;
        INT_PTR result;
    };
    // An action that cannot be applied is logged with its reason and the next one is taken. When
    // the script runs out before the dialog has ended, "close (default)" follows, which
    // SettingsProc answers with result 0; a click on an enabled OK gives 1.
    const Case cases[] = {
        {"OK disabled without playback cards",
         {},
         {"Mic"},
         {ui::Click(kOk)},
         {"click 1001 ignored (disabled)", "close (default)"},
         0},
        {"a disabled combo box",
         {"A"},
         {},
         {ui::Select(kRecording, 0), ui::Click(kOk)},
         {"select 1002 0 ignored (disabled)", "click 1001"},
         1},
        {"no such item",
         {"A"},
         {},
         {ui::Select(kPlayback, 1)},
         {"select 1000 1 ignored (no such item)", "close (default)"},
         0},
        {"wrong controls",
         {"A"},
         {"Mic"},
         {ui::Click(4242), ui::Select(kOk, 0), ui::Click(kPlayback), ui::Close()},
         {"click 4242 ignored (no such control)", "select 1001 0 ignored (not a combo box)",
          "click 1000 ignored (not a button)", "close"},
         0},
        {"Esc does nothing unless the procedure acts on IDCANCEL",
         {"A"},
         {},
         {ui::Escape(), ui::Click(kOk)},
         {"esc", "click 1001"},
         1},
        {"Enter without a default push button is IDOK, which this procedure leaves alone",
         {"A"},
         {},
         {"enter", ui::Click(kOk)},
         {"enter", "click 1001"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New settings for each case, so that no list or recorded command carries over. g_settings
        // has to be moved to them before the dialog is shown.
        Settings settings;
        settings.playback = c.playback;
        settings.recording = c.recording;
        g_settings = &settings;
        ui::WriteScript(c.script);
        // TheDialog expects exactly one dialog in the log, so the previous case's log has to go.
        // In the first case there may be none, and the result of the removal does not matter.
        std::remove((test_support::RootPath() + "/ui.log").c_str());
        EXPECT_EQ(ShowSettings(), c.result);
        EXPECT_THAT(TheDialog().actions, ElementsAreArray(c.actions));
    }
}

TEST_F(Dialogs, AProcedureThatLeavesWmCloseKeepsTheDialogOpen) {
    settings_.playback = {"A"};
    settings_.endOnClose = false;
    // SettingsProc answers the close with FALSE, so the dialog stays and the click that follows
    // ends it with 1.
    ui::WriteScript({ui::Close(), ui::Click(kOk)});
    EXPECT_EQ(ShowSettings(), 1);
    EXPECT_THAT(TheDialog().actions, ElementsAre("close", "click 1001"));
}

TEST_F(Dialogs, AMessageBoxShownInsideADialogTakesTheNextAnswer) {
    settings_.playback = {"A"};
    settings_.messageOnOk = "Unable to save setting to registry.";
    // The click opens the message box from within WM_COMMAND, before EndDialog. The box is
    // therefore what takes the second entry, and the dialog's own actions list the click alone.
    ui::WriteScript({ui::Click(kOk), ui::Answer("OK")});
    EXPECT_EQ(ShowSettings(), 1) << "the dialog ends all the same";
    ui::Log log = ui::ReadLog();
    // Dialogs and message boxes are numbered in one sequence, and the dialog comes first because
    // it was shown first.
    EXPECT_THAT(log.order, ElementsAre("dialog 1", "messagebox 2"));
    ASSERT_EQ(log.messageBoxes.size(), 1u);
    EXPECT_EQ(log.messageBoxes[0].caption, "Morlenk Driver");
    EXPECT_EQ(log.messageBoxes[0].text, "Unable to save setting to registry.");
    EXPECT_EQ(log.messageBoxes[0].icon, "error");
    EXPECT_EQ(log.messageBoxes[0].answeredBy, "script");
    ASSERT_EQ(log.dialogs.size(), 1u);
    EXPECT_THAT(log.dialogs[0].actions, ElementsAre("click 1001"));
    EXPECT_EQ(log.dialogs[0].result, 1);
}

TEST_F(Dialogs, ANamedTemplateWithAnOwnerThatIsDisabledMeanwhile) {
    user_test::Recorder recorder;
    HWND owner = recorder.Create();
    // Starts as true, so that finding it false afterwards proves that the procedure ran and saw
    // the owner disabled.
    static bool ownerEnabledInside = true;
    static HWND cancelSeen = nullptr;
    static HWND cancelButton = nullptr;
    static HWND ownerWindow = nullptr;
    ownerWindow = owner;
    auto proc = [](HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            ownerEnabledInside = IsWindowEnabled(ownerWindow);
            cancelButton = GetDlgItem(dialog, IDCANCEL);
            // Added in reverse order, so that the sorted list expected in the log cannot come from
            // the order of insertion.
            SendDlgItemMessageA(dialog, 4, CB_ADDSTRING, 0, LPARAM("zulu"));
            SendDlgItemMessageA(dialog, 4, CB_ADDSTRING, 0, LPARAM("Alpha"));
            return TRUE;
        }
        // A click on the cancel button has IDCANCEL as its whole word parameter, since BN_CLICKED
        // is 0. The lParam is kept to be compared with the button's handle after the dialog is
        // gone.
        if (message == WM_COMMAND && wparam == IDCANCEL) {
            cancelSeen = HWND(lparam);
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    };
    ui::WriteScript({ui::Escape()});
    EXPECT_EQ(DialogBoxParamA(module_, "named", owner, proc, 0), IDCANCEL);
    EXPECT_FALSE(ownerEnabledInside);
    EXPECT_TRUE(IsWindowEnabled(owner)) << "enabled again afterwards";
    EXPECT_EQ(cancelSeen, cancelButton) << "Esc comes from the IDCANCEL button";

    ui::Dialog dialog = TheDialog();
    EXPECT_EQ(dialog.templateName, "named");
    EXPECT_EQ(dialog.title, "Say \"hello\" \\ twice");
    EXPECT_EQ(dialog.fontSize, 0);
    ASSERT_EQ(dialog.controls.size(), 4u);
    EXPECT_EQ(dialog.controls[0].className, "BUTTON");
    EXPECT_EQ(dialog.controls[0].text, "&Go");
    EXPECT_THAT(dialog.controls[3].items, ElementsAre("Alpha", "zulu")) << "CBS_SORT";
    DestroyWindow(owner);
}

TEST_F(Dialogs, EnterPressesTheDefaultPushButton) {
    static WPARAM command = 0;
    static LPARAM from = 0;
    static HWND go = nullptr;
    auto proc = [](HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) -> INT_PTR {
        // The comparison is the return value: TRUE for WM_INITDIALOG and FALSE for other messages
        // that are not commands.
        if (message != WM_COMMAND)
            return message == WM_INITDIALOG;
        command = wparam;
        from = lparam;
        go = GetDlgItem(dialog, 1);
        // 7 differs from the button's id 1, so the result can only be the one passed here and not
        // the command.
        EndDialog(dialog, 7);
        return TRUE;
    };
    ui::WriteScript({"enter"});
    EXPECT_EQ(DialogBoxParamA(module_, "named", nullptr, proc, 0), 7);
    EXPECT_EQ(command, MAKEWPARAM(1, BN_CLICKED)) << "\"&Go\" is BS_DEFPUSHBUTTON";
    EXPECT_EQ(HWND(from), go);
    EXPECT_THAT(TheDialog().actions, ElementsAre("enter"));
}

// Waits until the root's UI log holds a text, woken by changes of the root.
bool AwaitLogText(const std::string& text) {
    // The watch is set up before the log is first read. A change made between the reading and the
    // poll is then already queued and ends the poll at once, where the other order could miss it.
    int watch = inotify_init1(IN_CLOEXEC);
    // The directory is watched and not the log itself, which may not exist yet.
    inotify_add_watch(watch, test_support::RootPath().c_str(), IN_MODIFY | IN_CREATE);
    bool found = false;
    for (;;) {
        std::ifstream in(test_support::RootPath() + "/ui.log");
        std::string log(std::istreambuf_iterator<char>(in), {});
        found = log.find(text) != std::string::npos;
        pollfd changed{watch, POLLIN, 0};
        // A timeout and an error both end the loop with false. The 30 seconds start anew with each
        // wait, so other changes in the root can make the whole take longer.
        if (found || poll(&changed, 1, 30000) != 1)
            break;
        // The events are taken out only so that the next poll waits again. What they say is not
        // used, because the log is read anew from its start each time.
        char events[4096];
        if (read(watch, events, sizeof events) <= 0)
            break;
    }
    close(watch);
    return found;
}

// The modal loop keeps serving the thread while it waits: posts to its other
// windows, sends from other threads, and an EndDialog from another thread.
TEST_F(Dialogs, TheModalLoopHandlesTheThreadsMessages) {
    user_test::Recorder recorder;
    HWND other = recorder.Create();
    // Static, so that the procedure can start the thread and the test can join it after the dialog
    // has ended.
    static std::thread helper;
    static HWND otherWindow = nullptr;
    static LRESULT sentResult = 0;
    static DWORD handledOn = 0;
    otherWindow = other;
    auto proc = [](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            helper = std::thread([dialog] {
                // Only once the dialog waits, so that the wait does the work.
                if (!AwaitLogText("dialog 1: wait"))
                    return;
                // The order matters: the post returns at once, the send blocks until the dialog's
                // procedure has answered with 33, and only then is the dialog ended.
                PostMessageA(otherWindow, WM_APP + 7, 0, 0);
                sentResult = SendMessageA(dialog, WM_APP + 1, 0, 0);
                EndDialog(dialog, 9);
            });
            return TRUE;
        }
        if (message == WM_APP + 1) {
            handledOn = GetCurrentThreadId();
            return 33;
        }
        return FALSE;
    };
    ui::WriteScript({ui::Wait()});
    EXPECT_EQ(DialogBoxParamA(module_, MAKEINTRESOURCEA(kSettings), nullptr, proc, 0), 9);
    // EndDialog can let DialogBoxParamA return while the helper is still finishing. Joining it
    // makes sentResult safe to read, and a std::thread that is still joinable would end the
    // program when destroyed.
    helper.join();
    EXPECT_EQ(sentResult, 33);
    // The message was sent by the helper but has to be handled on the thread that owns the dialog,
    // which is the one running this test.
    EXPECT_EQ(handledOn, GetCurrentThreadId());
    EXPECT_THAT(recorder.MessagesOf(other), ElementsAre(WM_APP + 7));
    EXPECT_THAT(TheDialog().actions, ElementsAre("wait"));
    DestroyWindow(other);
}

TEST_F(Dialogs, AQuitEndsTheDialogAndIsLeftForTheOuterLoop) {
    auto proc = [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG)
            PostQuitMessage(3);
        return FALSE;
    };
    // The script only waits, so the quit message is what ends the dialog and not a default close.
    ui::WriteScript({ui::Wait()});
    EXPECT_EQ(DialogBoxParamA(module_, MAKEINTRESOURCEA(kSettings), nullptr, proc, 0), 0);
    EXPECT_EQ(TheDialog().resultNote, "WM_QUIT");
    MSG message;
    // The dialog's loop leaves WM_QUIT in the queue with its exit code 3. Removing it here also
    // keeps it from ending a later dialog on this thread.
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 3u);
}

TEST_F(Dialogs, ADialogEndedInWmInitDialogIsNeverShown) {
    auto proc = [](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
        // The result 77 is set before anything is shown, so no dialog is logged and no action is
        // taken from the script.
        if (message == WM_INITDIALOG)
            EndDialog(dialog, 77);
        return TRUE;
    };
    ui::WriteScript({ui::Click(kOk)});
    EXPECT_EQ(DialogBoxParamA(module_, MAKEINTRESOURCEA(kSettings), nullptr, proc, 0), 77);
    EXPECT_TRUE(ui::ReadLog().dialogs.empty());
    EXPECT_EQ(ui::ReadScript(), "click 1001\n") << "its script is left for the next one";
}

TEST_F(Dialogs, FailuresAreReported) {
    auto proc = [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; };
    EXPECT_EQ(DialogBoxParamA(module_, MAKEINTRESOURCEA(999), nullptr, proc, 0), -1);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(DialogBoxParamA(module_, "BROKEN", nullptr, proc, 0), -1);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
    EXPECT_THAT(test_support::ReadDebugLog(),
                testing::HasSubstr("\"BROKEN\" of user_resources.dll is malformed: line 2: "
                                   "unterminated string"));
    // An owner that is no window gives 0, where a missing or malformed template gives -1. A
    // procedure that never ends its dialog also gives 0, so the last error is what tells the two
    // apart.
    EXPECT_EQ(DialogBoxParamA(module_, MAKEINTRESOURCEA(kSettings), HWND(0x4321), proc, 0), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_TRUE(ui::ReadLog().dialogs.empty());

    // A real window that is not a dialog, to separate ERROR_WINDOW_NOT_DIALOG from the error for a
    // handle that is no window at all.
    user_test::Recorder recorder;
    HWND plain = recorder.Create();
    EXPECT_FALSE(EndDialog(plain, 1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_WINDOW_NOT_DIALOG));
    EXPECT_FALSE(EndDialog(HWND(0x4321), 1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(GetDlgItem(plain, kOk), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CONTROL_ID_NOT_FOUND));
    // There is no such control to send to, so the result is 0.
    EXPECT_EQ(SendDlgItemMessageA(plain, kOk, BM_CLICK, 0, 0), 0);
    DestroyWindow(plain);
}

} // namespace
