// The UI log, <root>/ui.log: what the scripted and headless backends showed
// and what was done to it (format in docs/ui.md). Entries are numbered in the
// log; each block is appended with one write under a lock of the file, so
// processes of one root can share it.
#pragma once

#include "user/dialog_session.h"
#include "user/message_box.h"

#include <string>
#include <string_view>

namespace platform::user::ui_log {

// A string in double quotes, with \\, \", \n, \r, \t and \xHH escapes.
std::string Quote(std::string_view text);

// Appends "<kind> <n> (<backend>)" and its indented body; returns n.
int Begin(const char* kind, const char* backend, const std::string& body);
// Appends "<kind> <n>: <text>".
void Line(const char* kind, int number, const std::string& text);
// Appends a line about the script ("script: ...").
void ScriptNote(const std::string& text);

std::string DialogBody(const DialogView& view);
std::string MessageBoxBody(const MessageBoxRequest& request, int answer, const std::string& how);

// The end of a dialog that nobody ended: the close box, then the result,
// both logged. Every backend that logs finishes a dialog with it.
void FinishDialog(DialogSession& session, int number);

} // namespace platform::user::ui_log
