// The UI backends: what a person sees of message boxes and dialogs, and how
// the answers come back. The front (MessageBoxA, DialogBoxParamA) has
// checked the arguments, built the dialog and sent WM_INITDIALOG; a backend
// answers a message box with one of its buttons, and runs a dialog until it
// has ended (DialogSession::CloseByDefault ends one for good).
#pragma once

#include "user/dialog_session.h"
#include "user/message_box.h"

namespace platform::user {

class Backend {
public:
    virtual int ShowMessageBox(const MessageBoxRequest& request) = 0;
    virtual void RunDialog(DialogSession& session) = 0;

protected:
    ~Backend() = default;
};

// The backend of the configuration's ui.backend, read anew for every UI
// element; null when the one asked for cannot show anything here (why says so).
Backend* ChosenBackend(std::string& why);

Backend& ScriptedBackend();
Backend& HeadlessBackend();
Backend& TerminalBackend();
// The desktop, once it has connected to the display; null with the reason
// when there is no display or it cannot be opened.
Backend* DesktopBackend(std::string& why);

// Tells the person (on standard error) and debug.log that `what` is not shown.
void ReportNotShown(const std::string& what, const std::string& why);

} // namespace platform::user
