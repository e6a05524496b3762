/*
 * Drives one open modal dialog on behalf of a backend, between WM_INITDIALOG and teardown. View
 * turns the live windows into a plain snapshot; Check tests an action against such a snapshot, and
 * Apply carries it out as the messages a person's input would cause, then pumps the queue. The
 * session does not own the window: the end of the dialog is read from the shared outcome, which
 * EndDialog fills in, or from the window's disappearance. Window structures and the outcome are
 * read and written under the global lock, while messages are sent without it.
 */
#include "user/dialog_session.h"

#include "user/messages.h"

#include <platform/resources.h>

#include <algorithm>
#include <cstdlib>
#include <strings.h>

namespace platform::user {
namespace {

// Class names compare without regard to case. The low bits of the style hold the type: a STATIC
// with 0x5000000B masks to 0xB and counts as text, one with 0x50000003 masks to 0x3 and becomes
// Other.
ControlKind KindOf(const std::string& className, DWORD style) {
    if (strcasecmp(className.c_str(), "COMBOBOX") == 0)
        return ControlKind::ComboBox;
    if (strcasecmp(className.c_str(), "STATIC") == 0) {
        // Only the text styles (left, centre, right, simple, left without
        // wrapping) show their text; icons, bitmaps, frames and rectangles
        // carry a resource name or nothing.
        switch (style & 0x1F) {
        case 0x0:
        case 0x1:
        case 0x2:
        case 0xB:
        case 0xC:
            return ControlKind::Static;
        default:
            return ControlKind::Other;
        }
    }
    if (strcasecmp(className.c_str(), "BUTTON") != 0)
        return ControlKind::Other;
    switch (style & BS_TYPEMASK) {
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON:
        return ControlKind::PushButton;
    case BS_GROUPBOX:
        return ControlKind::GroupBox;
    // Check boxes, radio buttons and the like; Check lets them be clicked just as push buttons
    // are, unlike a group box.
    default:
        return ControlKind::OtherButton;
    }
}

// The size passed to WM_GETTEXT includes the terminator, which lands on the string's own closing
// null.
std::string Text(HWND hwnd) {
    std::string text(size_t(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0)), '\0');
    SendMessageA(hwnd, WM_GETTEXT, text.size() + 1, reinterpret_cast<LPARAM>(text.data()));
    return text;
}

std::vector<std::string> Items(HWND combo) {
    std::vector<std::string> items;
    LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT at = 0; at < count; ++at) {
        LRESULT length = SendMessageA(combo, CB_GETLBTEXTLEN, WPARAM(at), 0);
        // A failed length query gives CB_ERR, -1, which is clamped to 0 and leaves a one-byte
        // buffer holding "". The entry is still added, so positions in the list keep matching the
        // combo box's indexes.
        std::vector<char> buffer(size_t(std::max<LRESULT>(length, 0)) + 1);
        SendMessageA(combo, CB_GETLBTEXT, WPARAM(at), reinterpret_cast<LPARAM>(buffer.data()));
        items.emplace_back(buffer.data());
    }
    return items;
}

} // namespace

// Accepts the three ways to name a resource: an integer in the pointer, "#" with decimal digits,
// or a string.
ResourceName ResourceName::Of(LPCSTR name) {
    ResourceName result;
    if (IS_INTRESOURCE(name)) {
        result.id = LOWORD(name);
        return result;
    }
    char* end = nullptr;
    unsigned long number = name[0] == '#' ? strtoul(name + 1, &end, 10) : 0;
    // "#101" becomes the number 101. "#" alone has no digits, "#12a" has something left over and
    // "#70000" does not fit 16 bits, so these stay names. For a name without "#", end is still
    // null.
    if (end && end != name + 1 && !*end && number <= 0xFFFF) {
        result.id = WORD(number);
        return result;
    }
    result.numeric = false;
    result.name = name;
    return result;
}

// The quotes keep a resource named "5" apart from number 5.
std::string ResourceName::Text() const {
    return numeric ? std::to_string(id) : "\"" + name + "\"";
}

// Selecting item 2 of control 1001 reads "select 1001 2".
std::string DialogAction::Text() const {
    switch (verb) {
    case Verb::Select:
        return "select " + std::to_string(control) + " " + std::to_string(item);
    case Verb::Click:
        return "click " + std::to_string(control);
    case Verb::Close:
        return "close";
    case Verb::Escape:
        return "esc";
    case Verb::Enter:
        return "enter";
    case Verb::Wait:
        return "wait";
    }
    return "";
}

const char* ReasonText(Refusal refusal) {
    switch (refusal) {
    case Refusal::None:
        return "";
    case Refusal::NoSuchControl:
        return "no such control";
    case Refusal::NotAComboBox:
        return "not a combo box";
    case Refusal::NotAButton:
        return "not a button";
    case Refusal::Disabled:
        return "disabled";
    case Refusal::NoSuchItem:
        return "no such item";
    }
    return "";
}

DialogSession::DialogSession(HWND dialog, DialogView identity,
                             std::shared_ptr<DialogOutcome> outcome)
    : dialog_(dialog), identity_(std::move(identity)), outcome_(std::move(outcome)) {}

// Works in two passes: the window structures are copied under the lock, then texts, items and
// selections are fetched by message. If the dialog is gone, only the identity given at
// construction comes back.
DialogView DialogSession::View() const {
    DialogView view = identity_;
    std::vector<HWND> children;
    {
        std::lock_guard lock(Lock());
        Window* dialog = LookupWindow(dialog_);
        if (!dialog)
            return view;
        view.style = dialog->style;
        view.x = dialog->x;
        view.y = dialog->y;
        view.cx = dialog->cx;
        view.cy = dialog->cy;
        children = dialog->children;
        for (HWND child : children) {
            Window* window = LookupWindow(child);
            if (!window)
                continue;
            ControlView control;
            control.hwnd = child;
            control.id = int(window->id);
            control.className = window->windowClass->name;
            control.style = window->style;
            control.enabled = !(window->style & WS_DISABLED);
            control.x = window->x;
            control.y = window->y;
            control.cx = window->cx;
            control.cy = window->cy;
            control.kind = KindOf(control.className, control.style);
            view.controls.push_back(std::move(control));
        }
    }
    // Texts and items come from the controls' own procedures, without the lock.
    view.title = Text(dialog_);
    for (ControlView& control : view.controls) {
        control.text = Text(control.hwnd);
        if (control.kind == ControlKind::ComboBox) {
            control.items = Items(control.hwnd);
            // CB_GETCURSEL gives CB_ERR, -1, when nothing is selected.
            control.selection = int(SendMessageA(control.hwnd, CB_GETCURSEL, 0, 0));
        }
    }
    FindLabels(view);
    return view;
}

// A dialog destroyed without EndDialog counts as ended too; otherwise the loops here would wait on
// a window that no longer exists.
bool DialogSession::Ended() const {
    std::lock_guard lock(Lock());
    return outcome_->ended || !LookupWindow(dialog_);
}

INT_PTR DialogSession::Result() const {
    std::lock_guard lock(Lock());
    return outcome_->result;
}

// Handles what is queued without waiting for more, and returns true while the dialog is still
// running.
bool DialogSession::Pump() {
    if (PumpPending([this] { return Ended(); }) == Pumped::Quit) {
        // The quit belongs to the loop outside; the dialog ends for it.
        quit_ = true;
        // This guard is released at the end of the block, before Ended takes the lock again.
        std::lock_guard lock(Lock());
        outcome_->ended = true;
        outcome_->result = 0;
    }
    return !Ended();
}

// Changes nothing and gives the first reason that applies: the kind is tested before the enabled
// state, so clicking a disabled combo box is "not a button", not "disabled". Actions that name no
// control always pass.
Refusal DialogSession::Check(const DialogAction& action) const {
    using Verb = DialogAction::Verb;
    if (action.verb != Verb::Select && action.verb != Verb::Click)
        return Refusal::None;
    HWND control = GetDlgItem(dialog_, action.control);
    if (!control)
        return Refusal::NoSuchControl;
    for (const ControlView& view : View().controls) {
        if (view.hwnd != control)
            continue;
        if (action.verb == Verb::Select && view.kind != ControlKind::ComboBox)
            return Refusal::NotAComboBox;
        if (action.verb == Verb::Click && view.kind != ControlKind::PushButton &&
            view.kind != ControlKind::OtherButton)
            return Refusal::NotAButton;
        if (!view.enabled)
            return Refusal::Disabled;
        // With three items, 0 to 2 pass and 3 is refused. So is -1, which CB_SETCURSEL would take
        // as clearing the selection.
        if (action.verb == Verb::Select &&
            (action.item < 0 || size_t(action.item) >= view.items.size()))
            return Refusal::NoSuchItem;
        return Refusal::None;
    }
    // Reached when the control disappeared between GetDlgItem and the snapshot.
    return Refusal::NoSuchControl;
}

// Makes no checks of its own on the control or item; Check is there for that.
void DialogSession::Apply(const DialogAction& action) {
    using Verb = DialogAction::Verb;
    switch (action.verb) {
    case Verb::Select: {
        // A person's choice is reported to the dialog; a program's CB_SETCURSEL is not.
        HWND combo = GetDlgItem(dialog_, action.control);
        SendMessageA(combo, CB_SETCURSEL, WPARAM(action.item), 0);
        SendMessageA(dialog_, WM_COMMAND, MAKEWPARAM(action.control, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(combo));
        break;
    }
    case Verb::Click:
        SendMessageA(GetDlgItem(dialog_, action.control), BM_CLICK, 0, 0);
        break;
    case Verb::Close:
        SendMessageA(dialog_, WM_CLOSE, 0, 0);
        break;
    case Verb::Escape:
        // Sent even when the dialog has no IDCANCEL control; the control handle is then null.
        SendMessageA(dialog_, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog_, IDCANCEL)));
        break;
    case Verb::Enter: {
        // The default push button, else IDOK; a disabled default button takes no Enter.
        int id = IDOK;
        HWND button = GetDlgItem(dialog_, IDOK);
        for (const ControlView& control : View().controls) {
            if (control.kind == ControlKind::PushButton &&
                (control.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
                id = control.id;
                button = control.hwnd;
                if (!control.enabled)
                    button = nullptr, id = 0;
                break;
            }
        }
        // An enabled default button with id 7 sends WM_COMMAND for 7; a disabled one has set id to
        // 0, and nothing is sent.
        if (id != 0)
            SendMessageA(dialog_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                         reinterpret_cast<LPARAM>(button));
        break;
    }
    case Verb::Wait:
        // Pumping comes before sleeping, so a dialog that has already ended does not wait.
        while (Pump())
            WaitForActivity(-1);
        break;
    }
    // Handles what the action posted, so the caller finds the dialog settled.
    Pump();
}

// Offers the dialog WM_CLOSE first and forces the end with result 0 only if that does not end it.
// True means it was forced; false means it ended by itself, now or earlier.
bool DialogSession::CloseByDefault() {
    if (!Ended())
        Apply(DialogAction{DialogAction::Verb::Close});
    if (Ended())
        return false;
    std::lock_guard lock(Lock());
    outcome_->ended = true;
    outcome_->result = 0;
    return true;
}

// False once the dialog has ended, true when WaitForActivity reports input. Any other wake-up goes
// round again, so that messages are handled before the next sleep.
bool DialogSession::WaitForInput(int fd) {
    for (;;) {
        if (!Pump())
            return false;
        if (WaitForActivity(fd))
            return true;
    }
}

} // namespace platform::user
