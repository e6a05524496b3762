// The terminal backend, for a person: a message box is its text and its
// buttons, answered by typing a button; a dialog is a form of its texts, its
// combo boxes with numbered items and its enabled push buttons. It reads the
// controlling terminal when there is one, else standard input, and keeps
// handling the thread's messages while it waits. One UI element at a time:
// the terminal has one person in front of it.
#include "user/backend.h"
#include "user/messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <sstream>
#include <strings.h>

namespace platform::user {
namespace {

std::string Trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// A control's text as shown: without the & that marks a keyboard shortcut.
std::string Shown(const std::string& text) {
    std::string shown;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '&' && at + 1 < text.size())
            ++at;
        shown += text[at];
    }
    return shown;
}

class Console {
public:
    Console() {
        tty_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        in_ = tty_ >= 0 ? tty_ : STDIN_FILENO;
        out_ = tty_ >= 0 ? tty_ : STDERR_FILENO;
    }

    int input() const { return in_; }

    void Write(const std::string& text) const {
        size_t done = 0;
        while (done < text.size()) {
            ssize_t wrote = write(out_, text.data() + done, text.size() - done);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                return;
            done += size_t(wrote);
        }
    }

    // The next line typed; none at the end of input or when wait() gives up.
    // wait() returns true once the input is readable.
    template <class Wait> std::optional<std::string> ReadLine(Wait wait) {
        for (;;) {
            size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return Trimmed(line);
            }
            if (ended_ || !wait())
                return std::nullopt;
            char chunk[512];
            ssize_t got = read(in_, chunk, sizeof chunk);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0) {
                ended_ = true;
                if (!pending_.empty())
                    pending_ += '\n'; // a last line without its newline still counts
            } else {
                pending_.append(chunk, size_t(got));
            }
        }
    }

private:
    int tty_ = -1;
    int in_ = STDIN_FILENO;
    int out_ = STDERR_FILENO;
    std::string pending_; // read but not yet taken: a pipe delivers many lines at once
    bool ended_ = false;
};

// Waits for input while handling the thread's messages; a WM_QUIT gives up.
bool WaitHandlingMessages(int fd) {
    for (;;) {
        if (PumpPending([] { return false; }) == Pumped::Quit)
            return false;
        if (WaitForActivity(fd))
            return true;
    }
}

class Terminal final : public Backend {
public:
    int ShowMessageBox(const MessageBoxRequest& request) override {
        std::string shown = "\n" + request.caption;
        if (request.type & MB_ICONMASK)
            shown += std::string(" [") + IconName(request.type) + "]";
        shown += "\n" + request.text + "\nAnswer with one of:";
        for (int button : request.buttons)
            shown += std::string(" ") + ButtonName(button);
        shown += std::string(" (Enter: ") + ButtonName(request.default_button) + ")\n";
        console_.Write(shown);
        for (;;) {
            console_.Write("> ");
            std::optional<std::string> line =
                console_.ReadLine([&] { return WaitHandlingMessages(console_.input()); });
            if (!line || line->empty())
                return request.default_button;
            int button = ButtonNamed(*line);
            for (int offered : request.buttons)
                if (offered == button)
                    return button;
            console_.Write("No button " + *line + " here.\n");
        }
    }

    void RunDialog(DialogSession& session) override {
        bool show = true;
        while (session.Pump()) {
            DialogView view = session.View();
            if (show)
                console_.Write(Form(view));
            console_.Write("> ");
            std::optional<std::string> line =
                console_.ReadLine([&] { return session.WaitForInput(console_.input()); });
            if (!line)
                break;
            std::optional<DialogAction> action = Understand(view, *line);
            Refusal refusal = action ? session.Check(*action) : Refusal::None;
            show = action && refusal == Refusal::None;
            if (!action)
                console_.Write("Type an item as \"<combo> <item>\", a button's name, or close.\n");
            else if (refusal != Refusal::None)
                console_.Write(std::string("Not possible: ") + ReasonText(refusal) + ".\n");
            else
                session.Apply(*action);
        }
        session.CloseByDefault();
    }

private:
    static std::string Form(const DialogView& view) {
        std::string form = "\n== " + view.title + " ==\n";
        std::string buttons;
        int combo = 0;
        for (const ControlView& control : view.controls) {
            switch (control.kind) {
            case ControlKind::GroupBox:
                form += "-- " + Shown(control.text) + " --\n";
                break;
            case ControlKind::Static:
                form += "  " + Shown(control.text) + "\n";
                break;
            case ControlKind::ComboBox:
                form += "  combo " + std::to_string(++combo) +
                        (control.enabled ? ":\n" : " (disabled):\n");
                for (size_t at = 0; at < control.items.size(); ++at)
                    form += "    " + std::to_string(at + 1) + ". " + control.items[at] +
                            (int(at) == control.selection ? "  (chosen)\n" : "\n");
                break;
            case ControlKind::PushButton:
            case ControlKind::OtherButton:
                if (control.enabled)
                    buttons += " [" + Shown(control.text) + "]";
                break;
            case ControlKind::Other:
                break;
            }
        }
        form += "Buttons:" + buttons + "\n";
        form += "Type \"<combo> <item>\" to choose an item, a button's name to press it, or "
                "close.\n";
        return form;
    }

    static std::optional<DialogAction> Understand(const DialogView& view, const std::string& line) {
        using Verb = DialogAction::Verb;
        if (strcasecmp(line.c_str(), "close") == 0)
            return DialogAction{Verb::Close};
        std::istringstream words(line);
        int combo = 0, item = 0;
        std::string rest;
        if (words >> combo >> item && !(words >> rest)) {
            int seen = 0;
            for (const ControlView& control : view.controls)
                if (control.kind == ControlKind::ComboBox && ++seen == combo)
                    return DialogAction{Verb::Select, control.id, item - 1};
            return std::nullopt;
        }
        for (const ControlView& control : view.controls) {
            bool button =
                control.kind == ControlKind::PushButton || control.kind == ControlKind::OtherButton;
            if (button && control.enabled &&
                strcasecmp(Shown(control.text).c_str(), line.c_str()) == 0)
                return DialogAction{Verb::Click, control.id};
        }
        return std::nullopt;
    }

    Console console_;
};

} // namespace

Backend& TerminalBackend() {
    static Terminal backend;
    return backend;
}

} // namespace platform::user
