// A modal dialog as the UI backends see it: what it shows, and what a person
// (or a script) can do to it. Used on the dialog's own thread only.
#pragma once

#include "user/state.h"

#include <string>
#include <vector>

namespace platform::user {

// The end of a dialog, set by EndDialog from any thread (under the lock).
struct DialogOutcome {
    bool ended = false;
    INT_PTR result = 0;
};

// A resource name: an integer (MAKEINTRESOURCE) or a string.
struct ResourceName {
    bool numeric = true;
    WORD id = 0;
    std::string name;

    static ResourceName Of(LPCSTR name);
    std::string Text() const; // 102, or "NAME" quoted
    bool operator==(const ResourceName&) const = default;
};

enum class ControlKind { ComboBox, PushButton, GroupBox, OtherButton, Static, Other };

struct ControlView {
    HWND hwnd = nullptr;
    int id = -1;
    std::string className;
    std::string text;
    DWORD style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    bool enabled = true;
    ControlKind kind = ControlKind::Other;
    std::vector<std::string> items; // combo boxes
    int selection = -1;
    // What names the control for a person: for a combo box the static text on
    // its row (left of it first) or just above it, else its group box; "" for none.
    std::string label;
    int labelIndex = -1; // the control in `controls` that gave the label

    bool operator==(const ControlView&) const = default;
};

struct DialogView {
    std::string module; // the module's file name
    ResourceName templateName;
    std::string title;
    DWORD style = 0;
    bool hasFont = false;
    int fontSize = 0;
    std::string fontFace;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::vector<ControlView> controls; // in template order

    bool operator==(const DialogView&) const = default;
};

// Fills in the labels of a view's combo boxes (ControlView::label).
void FindLabels(DialogView& view);

// A control's text as a person reads it: without the & that marks a keyboard shortcut.
std::string Shown(const std::string& text);

struct DialogAction {
    enum class Verb { Select, Click, Close, Escape, Enter, Wait };
    Verb verb = Verb::Close;
    int control = 0;
    int item = 0;

    std::string Text() const; // as in the script and the log: "select 1000 1"
};

// Why an action cannot be applied, or None.
enum class Refusal { None, NoSuchControl, NotAComboBox, NotAButton, Disabled, NoSuchItem };
const char* ReasonText(Refusal refusal);

class DialogSession {
public:
    DialogSession(HWND dialog, DialogView identity, std::shared_ptr<DialogOutcome> outcome);

    // The dialog and its controls as they stand now.
    DialogView View() const;

    bool Ended() const;
    INT_PTR Result() const;
    bool EndedByQuit() const { return quit_; }

    // Handles every message pending for the thread; false once the dialog has ended.
    bool Pump();
    Refusal Check(const DialogAction& action) const;
    // Applies an action that Check accepted, then pumps.
    void Apply(const DialogAction& action);
    // WM_CLOSE, as from the close box. A procedure that leaves the dialog open
    // has it ended with 0; returns true then.
    bool CloseByDefault();
    // Waits until fd is readable (true) while handling messages, or until the
    // dialog has ended (false).
    bool WaitForInput(int fd);

private:
    HWND dialog_;
    DialogView identity_;
    std::shared_ptr<DialogOutcome> outcome_;
    bool quit_ = false;
};

} // namespace platform::user
