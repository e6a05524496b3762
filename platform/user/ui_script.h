// The UI script, <root>/ui.script: the actions the scripted backend applies,
// one a line, taken out of the file in order as message boxes and dialogs
// appear (format in docs/ui.md). A dialog takes the dialog actions at the
// head of the script while it is open; a message box takes an answer at the
// head. Lines that are not actions are dropped as they are reached, with a
// note in the UI log.
#pragma once

#include "user/dialog_session.h"

#include <optional>
#include <string>

namespace platform::user::ui_script {

// The next action when it is one for a dialog (select, click, close, esc, wait).
std::optional<DialogAction> TakeDialogAction();
// The next action when it is an answer for a message box: the button as written.
std::optional<std::string> TakeAnswer();

} // namespace platform::user::ui_script
