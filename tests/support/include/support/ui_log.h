// The UI log and script of the scripted backend, for tests: write the actions
// a "person" will take, then read back what the message boxes and dialogs
// showed and what happened to them (formats in docs/ui.md).
//
//   ui::UseBackend("scripted");
//   ui::WriteScript({ui::Select(1002, 1), ui::Click(1001)});
//   ... code that shows the dialog ...
//   ui::Log log = ui::ReadLog();
//   const ui::Control* ok = log.dialogs.at(0).Find(1001);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support::ui {

// Script actions, one line each.
std::string Select(int control, int item);     // choose item (from 0) of a combo box
std::string Click(int control);                // click a button
std::string Close();                           // the dialog's close box (WM_CLOSE)
std::string Escape();                          // the Esc key (WM_COMMAND IDCANCEL)
std::string Wait();                            // let the dialog run until something ends it
std::string Answer(const std::string& button); // a message box's button: "OK", "Yes", ...

// Replaces <root>/ui.script with these actions, one a line.
void WriteScript(const std::vector<std::string>& actions);
// What is left of the script (the backend takes actions out as it uses them).
std::string ReadScript();
// Sets ui.backend in the root's configuration: "scripted", "headless", "terminal".
void UseBackend(const std::string& name);

struct Control {
    int id = -1;
    std::string className;
    std::string text;
    uint32_t style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    bool enabled = true;
    std::vector<std::string> items; // combo boxes
    int selected = -1;
};

struct Dialog {
    int number = 0; // in the log
    std::string backend;
    std::string module;       // the module's file name
    std::string templateName; // "102", or the name of a named template
    std::string title;
    uint32_t style = 0;
    int fontSize = 0; // 0: no font
    std::string fontFace;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::vector<Control> controls;
    // As applied: "select 1000 1", "click 1001", "click 1001 ignored (disabled)",
    // "close", "esc", "wait", "close (default)".
    std::vector<std::string> actions;
    bool ended = false;
    long long result = 0;
    std::string resultNote; // "", "not ended by its procedure" or "WM_QUIT"

    const Control* Find(int id) const; // the first control with this id, or null
};

struct MessageBox {
    int number = 0;
    std::string backend;
    std::string caption;
    std::string text;
    std::string icon; // none, error, question, warning, information
    std::vector<std::string> buttons;
    std::string defaultButton;
    std::string answer;
    std::string answeredBy; // "script" or "default"
};

struct Log {
    std::vector<Dialog> dialogs;
    std::vector<MessageBox> messageBoxes;
    std::vector<std::string> order; // "dialog 1", "messagebox 2", ... as they appeared
    std::vector<std::string> notes; // the log's "script: ..." lines, without "script: "
};

Log ParseLog(const std::string& text);
Log ReadLog(); // <root>/ui.log

} // namespace test_support::ui
