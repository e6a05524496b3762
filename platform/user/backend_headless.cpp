// The headless backend, for machines with nobody at them: message boxes are
// answered with their default button, dialogs end as if closed by their close
// box; both go into <root>/ui.log and, in a line each, to standard error.
#include "user/backend.h"
#include "user/ui_log_file.h"

#include <cstdio>

namespace platform::user {
namespace {

class Headless final : public Backend {
public:
    int ShowMessageBox(const MessageBoxRequest& request) override {
        int answer = request.defaultButton;
        ui_log::Begin("messagebox", "headless", ui_log::MessageBoxBody(request, answer, "default"));
        std::string line = "messagebox " + ui_log::Quote(request.caption) + " " +
                           ui_log::Quote(request.text) + " [" + IconName(request.type) +
                           "]: answered " + ButtonName(answer) + ", nobody is at this machine\n";
        fputs(line.c_str(), stderr);
        return answer;
    }

    void RunDialog(DialogSession& session) override {
        session.Pump();
        DialogView view = session.View();
        int number = ui_log::Begin("dialog", "headless", ui_log::DialogBody(view));
        ui_log::FinishDialog(session, number);
        std::string line = "dialog " + ui_log::Quote(view.title) + " of " + view.module +
                           ": closed, result " + std::to_string(session.Result()) +
                           ", nobody is at this machine\n";
        fputs(line.c_str(), stderr);
    }
};

} // namespace

Backend& HeadlessBackend() {
    static Headless backend;
    return backend;
}

} // namespace platform::user
