// The UI backends: message boxes through the script, the log's format, the
// headless backend, the choice of backend, and the terminal through a
// pseudo-terminal.
#include "user_fixture.h"

#include "support/process.h"
#include "support/test_root.h"
#include "support/ui_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

using testing::ElementsAre;
using testing::HasSubstr;
namespace ui = test_support::ui;

namespace {

TEST(MessageBoxes, AreAnsweredByTheScriptOrWithTheirDefaultButton) {
    ui::UseBackend("scripted");
    struct Case {
        UINT type;
        const char* script; // nullptr: no answer in the script
        int answer;
        std::vector<std::string> buttons;
        const char* defaultButton;
        const char* icon;
        const char* by;
    };
    // Letter case does not matter in an answer, and "4" works as the number of IDRETRY. "Yes" to a
    // box with OK and Cancel names no button there, so the default answers, yet the line is used
    // up like a fitting one. MB_DEFBUTTON4 on a box of three buttons falls back to the first,
    // Abort.
    const Case cases[] = {
        {MB_OK | MB_ICONERROR, nullptr, IDOK, {"OK"}, "OK", "error", "default"},
        {MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION,
         nullptr,
         IDNO,
         {"Yes", "No"},
         "No",
         "question",
         "default"},
        {MB_YESNOCANCEL | MB_ICONWARNING,
         "cancel",
         IDCANCEL,
         {"Yes", "No", "Cancel"},
         "Yes",
         "warning",
         "script"},
        {MB_OKCANCEL | MB_ICONINFORMATION,
         "Yes",
         IDOK,
         {"OK", "Cancel"},
         "OK",
         "information",
         "default"},
        {MB_RETRYCANCEL, "4", IDRETRY, {"Retry", "Cancel"}, "Retry", "none", "script"},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON4,
         nullptr,
         IDABORT,
         {"Abort", "Retry", "Ignore"},
         "Abort",
         "none",
         "default"},
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3,
         "TRYAGAIN",
         IDTRYAGAIN,
         {"Cancel", "TryAgain", "Continue"},
         "Continue",
         "none",
         "script"},
    };
    // Boxes are numbered from 1 and pile up in one log over the whole loop, so the last entry
    // belongs to the current row.
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // A row without an answer gets an empty script, which has to lead to the default button.
        ui::WriteScript(c.script ? std::vector<std::string>{ui::Answer(c.script)}
                                 : std::vector<std::string>{});
        // The line break, quotes, tab and backslash must survive being written to the log and read
        // back, so the log has to escape them without loss.
        EXPECT_EQ(MessageBoxA(nullptr, "Line one\n\"two\"\t\\", "Caption", c.type), c.answer);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
        ui::Log log = ui::ReadLog();
        // An ASSERT, because back() on an empty list would be undefined behaviour.
        ASSERT_EQ(log.messageBoxes.size(), size_t(++number));
        const ui::MessageBox& box = log.messageBoxes.back();
        EXPECT_EQ(box.number, number);
        EXPECT_EQ(box.backend, "scripted");
        EXPECT_EQ(box.caption, "Caption");
        EXPECT_EQ(box.text, "Line one\n\"two\"\t\\");
        EXPECT_EQ(box.icon, c.icon);
        EXPECT_EQ(box.buttons, c.buttons);
        EXPECT_EQ(box.defaultButton, c.defaultButton);
        EXPECT_EQ(box.answeredBy, c.by);
        EXPECT_EQ(ui::ReadScript(), "") << "the answer was used up";
    }
}

TEST(MessageBoxes, BadRequestsAreRefused) {
    ui::UseBackend("scripted");
    // The button sets are numbered 0 to 6, so 7 is the first that does not exist.
    EXPECT_EQ(MessageBoxA(nullptr, "x", "y", 7), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_MSGBOX_STYLE));
    EXPECT_EQ(MessageBoxA(HWND(0x4321), "x", "y", MB_OK), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    // Refused calls leave no entry, which is why the valid call below is found at index 0. Missing
    // text and caption are no reason to refuse it.
    EXPECT_TRUE(ui::ReadLog().messageBoxes.empty());
    EXPECT_EQ(MessageBoxA(nullptr, nullptr, nullptr, MB_OK), IDOK);
    EXPECT_EQ(ui::ReadLog().messageBoxes.at(0).caption, "Error") << "the default caption";
}

TEST(Scripts, KeepWhatDoesNotFitAndDropWhatIsNotAnAction) {
    ui::UseBackend("scripted");
    // The comment and the blank line go silently, "bogus 1" goes with a note, and box A takes
    // "answer No". Box B then finds the click at the head, leaves it there and gets its default
    // button. That default happens to be Yes too, but the script's "answer Yes" is still waiting
    // behind the click, as the check of what remains shows.
    ui::WriteScript({"# a comment", "", "bogus 1", "answer No", ui::Click(1001), "answer Yes"});
    EXPECT_EQ(MessageBoxA(nullptr, "?", "A", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "?", "B", MB_YESNO), IDYES)
        << "a dialog's action at the head is no answer";
    EXPECT_EQ(ui::ReadScript(), "click 1001\nanswer Yes\n");
    ui::Log log = ui::ReadLog();
    EXPECT_THAT(log.notes, ElementsAre("ignored \"bogus 1\""));
    EXPECT_THAT(log.order, ElementsAre("messagebox 1", "messagebox 2"));
}

TEST(Backends, HeadlessAnswersDefaultsAndSaysSoOnStandardError) {
    ui::UseBackend("headless");
    // An answer that differs from the default, so the box would return IDNO if headless read the
    // script.
    ui::WriteScript({ui::Answer("No")});
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "Go on?", "Probe", MB_YESNO | MB_ICONQUESTION), IDYES);
    // Handles WM_CLOSE and nothing else. It captures nothing, which lets it convert to the plain
    // function pointer that DialogBoxParamA takes.
    auto proc = [](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_CLOSE)
            EndDialog(dialog, 4);
        return message == WM_CLOSE;
    };
    // Nobody is there to press a button, so the backend closes the dialog itself. The procedure
    // answers that with EndDialog, and its 4 comes back here as the result.
    EXPECT_EQ(DialogBoxParamA(user_test::TestModule(), MAKEINTRESOURCEA(102), nullptr, proc, 0), 4);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("messagebox \"Probe\" \"Go on?\" [question]: answered Yes"));
    EXPECT_THAT(err, HasSubstr("dialog \"Morlenk Driver Settings\" of user_resources.dll: closed, "
                               "result 4"));
    EXPECT_EQ(ui::ReadScript(), "answer No\n") << "headless reads no script";
    ui::Log log = ui::ReadLog();
    ASSERT_EQ(log.messageBoxes.size(), 1u);
    EXPECT_EQ(log.messageBoxes[0].backend, "headless");
    EXPECT_EQ(log.messageBoxes[0].answer, "Yes");
    ASSERT_EQ(log.dialogs.size(), 1u);
    EXPECT_EQ(log.dialogs[0].backend, "headless");
    EXPECT_THAT(log.dialogs[0].actions, ElementsAre("close (default)"));
    EXPECT_EQ(log.dialogs[0].result, 4);
}

TEST(Backends, AnUnknownNameMeansHeadless) {
    ui::UseBackend("carrier-pigeon");
    // Cancel is the default through MB_DEFBUTTON2, so the answer also shows that the fallback
    // heeds the requested default and does not simply take the first button.
    EXPECT_EQ(MessageBoxA(nullptr, "x", "y", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
    EXPECT_EQ(ui::ReadLog().messageBoxes.at(0).backend, "headless");
    EXPECT_THAT(test_support::ReadDebugLog(),
                HasSubstr("ui.backend: no backend \"carrier-pigeon\""));
}

TEST(Backends, WhatNeverShowsAWindowNeverLoadsTheDesktopToolkit) {
    ui::UseBackend("scripted");
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OK), IDOK);
    ui::UseBackend("desktop"); // without a display: refused before anything is loaded
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OK), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    // Lists the files mapped into this process, loaded libraries among them. One loaded by an
    // earlier test in the same process would show as well while it stays loaded.
    std::string maps = test_support::ReadFile("/proc/self/maps");
    EXPECT_EQ(maps.find("libgtk-3"), std::string::npos);
    EXPECT_EQ(maps.find("libplatform_desktop"), std::string::npos);
}

std::string ProbeModule() {
    return test_support::TestDirectory() + "/modules/user_resources.dll";
}

TEST(Backends, WithoutATerminalTheDefaultIsHeadless) {
    // No backend is chosen beforehand, so the probe has to choose for itself. Its 6 is IDYES, the
    // default of its message box, and -5 is what its dialog returns when closed.
    test_support::RunResult run = test_support::Run("user_terminal_probe", {ProbeModule()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "answer 6\nresult -5\n");
    EXPECT_THAT(run.err, HasSubstr("nobody is at this machine"));
    // The probe is another process, so its log must end up where this test reads.
    EXPECT_EQ(ui::ReadLog().dialogs.at(0).backend, "headless");
}

// What a pseudo-terminal has shown; Expect waits (30 s at most) for a text
// after the last one it found.
struct Screen {
    int fd = -1;
    std::string seen;
    // Where the next search begins, just past the last match. Without it a prompt seen earlier
    // would satisfy a later Expect("> ") before the program had answered.
    size_t checked = 0;

    bool Expect(const std::string& wanted) {
        for (;;) {
            // Searches what is already there before waiting, since one read can bring several
            // expected texts. A text split over two reads is found as well, because the search
            // starts again from checked on the joined output.
            size_t found = seen.find(wanted, checked);
            if (found != std::string::npos) {
                checked = found + wanted.size();
                return true;
            }
            pollfd ready{fd, POLLIN, 0};
            // Gives up when 30 s pass with nothing to read; output that arrives without the wanted
            // text leads to another wait.
            if (poll(&ready, 1, 30000) != 1)
                return false;
            char chunk[1024];
            ssize_t got = read(fd, chunk, sizeof chunk);
            // Zero or an error means the program has closed its side, so the text can no longer
            // appear.
            if (got <= 0)
                return false;
            seen.append(chunk, size_t(got));
        }
    }

    // The line must bring its own "\n", because a terminal in its usual mode hands input over a
    // line at a time.
    void Type(const std::string& line) {
        ASSERT_EQ(write(fd, line.data(), line.size()), ssize_t(line.size()));
    }
};

// The probe started on a pseudo-terminal of 80 columns, and what it shows.
struct OnATerminal : Screen {
    explicit OnATerminal(const std::string& option) {
        // A full path, because execl does not search PATH.
        std::string probe = test_support::TestDirectory() + "/user_terminal_probe";
        std::string module = ProbeModule();
        // The size is fixed so that line breaks do not depend on the terminal the tests run in;
        // the wrapped third item of the form relies on the 80 columns.
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 80;
        // Writes out pending stdio text before the fork, so the child does not begin with a copy
        // of it.
        fflush(nullptr);
        // The parent receives the terminal's controlling end in fd, while the child has the other
        // end as its standard input, output and error. A failure leaves -1 in child, which the
        // tests check before anything else.
        child = forkpty(&fd, nullptr, nullptr, &size);
        if (child == 0) {
            // With no option the argument is left out altogether; an empty string would still
            // count as an argument to the probe.
            if (option.empty())
                execl(probe.c_str(), probe.c_str(), module.c_str(), nullptr);
            else
                execl(probe.c_str(), probe.c_str(), module.c_str(), option.c_str(), nullptr);
            // Reached when execl has failed. _exit ends the child at once, so it does not go on
            // running the tests as a second copy or run the parent's exit handlers.
            _exit(127);
        }
    }
    // Closing the controlling end hangs up the terminal, which by default ends a probe still
    // waiting for input after a failed test.
    ~OnATerminal() {
        if (fd >= 0)
            close(fd);
    }

    // How the probe ended: its exit code.
    int Exit() { return test_support::WaitExit(child); }

    pid_t child = -1;
};

// The form as the probe's dialog first shows it; every line fits 80 columns.
const char* const kForm = "== Morlenk Driver Settings ==\r\n"
                          "-- Mapping to sound cards --\r\n"
                          "  Playback:\r\n"
                          "    1. Alpha (chosen)\r\n"
                          "    2. Beta\r\n"
                          "    3. Gamma, a sound card whose name is far too long for one line of a "
                          "terminal\r\n"
                          "       window\r\n"
                          "  Recording (disabled):\r\n"
                          "    (no items)\r\n"
                          "  (Audio stream will be redirected to those sound cards)\r\n";

TEST(Backends, APersonAtATerminalAnswersAndFillsInTheForm) {
    OnATerminal screen("");
    ASSERT_GE(screen.child, 0);
    ASSERT_TRUE(screen.Expect("Probe [question]\r\nGo on?\r\n")) << screen.seen;
    ASSERT_TRUE(screen.Expect("Answer with one of: Yes No (Enter: Yes)\r\n> ")) << screen.seen;
    // An answer that names no button must lead to another question, not to the default; the 7
    // further down is IDNO, from the second answer.
    screen.Type("maybe\n");
    ASSERT_TRUE(screen.Expect("No button maybe here.")) << screen.seen;
    screen.Type("no\n");
    ASSERT_TRUE(screen.Expect("answer 7")) << screen.seen;
    // The form must appear in one piece, with nothing in between. Lines end in "\r\n" because the
    // terminal adds the carriage return. Gamma's first line, with 7 columns before the name, comes
    // to exactly 80, so "window" moves to the next line, indented to stand under the name.
    ASSERT_TRUE(screen.Expect(kForm)) << screen.seen;
    ASSERT_TRUE(
        screen.Expect("Buttons: [OK]\r\n"
                      "Type \"<list> <item>\" to choose an item (each by name or number),\r\n"
                      "a button's name to press it, or close.\r\n> "))
        << screen.seen;
    // A list and an item each by name (any letter case) or by number; what
    // cannot be done says why.
    struct Step {
        const char* typed;
        const char* shown;
    } steps[] = {
        {"playback beta\n", "2. Beta (chosen)"},
        {"Playback 1\n", "1. Alpha (chosen)"},
        {"1 3\n", "terminal\r\n       window (chosen)"},
        {"recording 1\n", "Not possible: disabled.\r\n"},
        {"playback delta\n", "Not possible: no such item.\r\n"},
        {"playback 4\n", "Not possible: no such item.\r\n"},
        {"speakers 1\n", "Type \"<list> <item>\", a button's name, or close.\r\n"},
    };
    // "1 3" picks the third item of the first list, and its mark follows "window", the end of the
    // wrapped name. "playback 4" is one past the last item. Recording is both disabled and empty,
    // and being disabled is the reason given.
    for (const Step& step : steps) {
        screen.Type(step.typed);
        ASSERT_TRUE(screen.Expect(step.shown)) << step.typed << screen.seen;
        // Waiting for the prompt keeps typing in step with the program and moves the search past
        // this reply, so the next step cannot match old output.
        ASSERT_TRUE(screen.Expect("> ")) << screen.seen;
    }
    screen.Type("ok\n");
    ASSERT_TRUE(screen.Expect("result 12")) << screen.seen;
    EXPECT_EQ(screen.Exit(), 0);
    EXPECT_TRUE(ui::ReadLog().dialogs.empty()) << "a person's answers are not logged";
}

// A list's label is the text left of it (before one right of it), else the
// text just above it, else its group box; a list without one is numbered.
TEST(Backends, ATerminalNamesEachListByWhatStandsBesideAboveOrAroundIt) {
    OnATerminal screen("labels");
    ASSERT_GE(screen.child, 0);
    const char* const items = "    1. A\r\n    2. B\r\n";
    // One string for the whole form, so the order counts too. The first list is called Card by the
    // text on its left, and "(right)" stays an ordinary line. The last list has no text to go by
    // and is called "list 4" after its position.
    ASSERT_TRUE(screen.Expect("== Labels ==\r\n  Card:\r\n" + std::string(items) +
                              "  (right)\r\n  Output device:\r\n" + items +
                              "-- Format --\r\n  Format:\r\n" + items + "  list 4:\r\n" + items +
                              "Buttons: [Done]\r\n"))
        << screen.seen;
    ASSERT_TRUE(screen.Expect("close.\r\n> ")) << screen.seen;
    // The made-up name must work like a real label, even though it contains a space and a number
    // of its own before the item.
    screen.Type("list 4 b\n");
    ASSERT_TRUE(screen.Expect("close.\r\n> ")) << screen.seen;
    screen.Type("done\n");
    ASSERT_TRUE(screen.Expect("result 101")) << screen.seen;
    EXPECT_EQ(screen.Exit(), 0);
}

TEST(Backends, ATerminalShowsADisabledButtonAndWillNotPressIt) {
    OnATerminal screen("disabled-ok");
    ASSERT_GE(screen.child, 0);
    // Typed without waiting for the question; the terminal holds it until the probe reads. An
    // empty line takes the default button, hence 6 for Yes.
    screen.Type("\n");
    ASSERT_TRUE(screen.Expect("answer 6")) << screen.seen;
    ASSERT_TRUE(screen.Expect("Buttons: [OK (disabled)]\r\n")) << screen.seen;
    ASSERT_TRUE(screen.Expect("close.\r\n> ")) << screen.seen;
    // The name matches a button, but the dialog must stay open and ask again, so the prompt is
    // part of the expected text.
    screen.Type("OK\n");
    ASSERT_TRUE(screen.Expect("Not possible: disabled.\r\n> ")) << screen.seen;
    // Closing remains possible when the one button is disabled, and gives the same -5 as the
    // headless run.
    screen.Type("close\n");
    ASSERT_TRUE(screen.Expect("result -5")) << screen.seen;
    EXPECT_EQ(screen.Exit(), 0);
}

} // namespace
