// The scripted backend, for tests: answers come from <root>/ui.script, and
// every message box and dialog goes into <root>/ui.log.
#include "user/backend.h"
#include "user/ui_log_file.h"
#include "user/ui_script.h"

#include <algorithm>

namespace platform::user {
namespace {

// Answers message boxes and drives dialogs from script entries, with no person involved, and logs
// what came of each. A message box takes one answer from the script; a dialog takes one action
// after another until it ends or the script has no more, and each action passes the session's
// check before it is applied.
class Scripted final : public Backend {
public:
    int ShowMessageBox(const MessageBoxRequest& request) override {
        int answer = request.defaultButton;
        std::string how = "default";
        if (std::optional<std::string> wanted = ui_script::TakeAnswer()) {
            int button = ButtonNamed(*wanted);
            // A scripted answer counts only when the request offers that button; otherwise the
            // default stands and the log line says which answer was dropped.
            if (std::find(request.buttons.begin(), request.buttons.end(), button) !=
                request.buttons.end()) {
                answer = button;
                how = "script";
            } else {
                how = "default; the script's " + *wanted + " is not offered";
            }
        }
        ui_log::Begin("messagebox", "scripted", ui_log::MessageBoxBody(request, answer, how));
        return answer;
    }

    void RunDialog(DialogSession& session) override {
        session.Pump(); // what the procedure posted to itself comes before the first look
        int number = ui_log::Begin("dialog", "scripted", ui_log::DialogBody(session.View()));
        while (!session.Ended()) {
            std::optional<DialogAction> action = ui_script::TakeDialogAction();
            // The script can run out while the dialog is still open; FinishDialog gets the session
            // in either case.
            if (!action)
                break;
            Refusal refusal = session.Check(*action);
            std::string line = action->Text();
            if (refusal != Refusal::None)
                line += std::string(" ignored (") + ReasonText(refusal) + ")";
            // Logged before Apply, so whatever applying the action logs comes after its cause.
            ui_log::Line("dialog", number, line);
            if (refusal == Refusal::None)
                session.Apply(*action);
        }
        ui_log::FinishDialog(session, number);
    }
};

} // namespace

Backend& ScriptedBackend() {
    static Scripted backend;
    return backend;
}

} // namespace platform::user
