// The terminal backend, for a person: a message box is its text and its
// buttons, answered by typing a button; a dialog is a form of its texts, its
// combo boxes under their labels with numbered items, and its buttons, in the
// order a person reads the dialog and never wider than 80 columns. It reads
// the controlling terminal when there is one, else standard input, and keeps
// handling the thread's messages while it waits. One UI element at a time:
// the terminal has one person in front of it.
#include "user/backend.h"
#include "user/messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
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

constexpr size_t kColumns = 80;

// Text broken at blanks into lines of at most kColumns, the first starting
// with `first`, the others with `next`; a word too long for a line is cut.
std::string Wrapped(const std::string& text, const std::string& first, const std::string& next) {
    std::string out, line = first;
    bool empty = true; // nothing of the text on this line yet
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        for (;;) {
            size_t room = kColumns - std::min(kColumns, line.size() + (empty ? 0 : 1));
            if (word.size() <= room) {
                line += (empty ? "" : " ") + word;
                empty = false;
                break;
            }
            if (!empty) { // the word goes onto the next line
                out += line + "\n";
                line = next;
                empty = true;
                continue;
            }
            room = std::max<size_t>(room, 1);
            line += word.substr(0, room);
            word.erase(0, room);
            out += line + "\n";
            line = next;
        }
    }
    return out + line + "\n";
}

// A text of several lines, each wrapped on its own.
std::string WrappedLines(const std::string& text) {
    std::string out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        out += Wrapped(line, "", "");
    return out;
}

bool Named(const std::string& name, const std::string& typed) {
    return strcasecmp(name.c_str(), typed.c_str()) == 0;
}

bool IsButton(const ControlView& control) {
    return control.kind == ControlKind::PushButton || control.kind == ControlKind::OtherButton;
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
        std::string title = request.caption;
        if (request.type & MB_ICONMASK)
            title += std::string(" [") + IconName(request.type) + "]";
        std::string answers = "Answer with one of:";
        for (int button : request.buttons)
            answers += std::string(" ") + ButtonName(button);
        answers += std::string(" (Enter: ") + ButtonName(request.defaultButton) + ")";
        std::string shown =
            "\n" + Wrapped(title, "", "") + WrappedLines(request.text) + Wrapped(answers, "", "  ");
        console_.Write(shown);
        for (;;) {
            console_.Write("> ");
            std::optional<std::string> line =
                console_.ReadLine([&] { return WaitHandlingMessages(console_.input()); });
            if (!line || line->empty())
                return request.defaultButton;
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
                console_.Write("Type \"<list> <item>\", a button's name, or close.\n");
            else if (refusal != Refusal::None)
                console_.Write(std::string("Not possible: ") + ReasonText(refusal) + ".\n");
            else
                session.Apply(*action);
        }
        session.CloseByDefault();
    }

private:
    // The controls a person sees, top to bottom and left to right, as the
    // dialog shows them: group boxes before what they hold.
    static std::vector<const ControlView*> InReadingOrder(const DialogView& view) {
        std::vector<const ControlView*> order;
        for (const ControlView& control : view.controls)
            if (control.style & WS_VISIBLE)
                order.push_back(&control);
        std::stable_sort(order.begin(), order.end(),
                         [](const ControlView* a, const ControlView* b) {
                             return std::pair(a->y, a->x) < std::pair(b->y, b->x);
                         });
        return order;
    }

    // The name a person types for a list: its label, else "list <n>".
    static std::vector<std::pair<std::string, const ControlView*>> Lists(const DialogView& view) {
        std::vector<std::pair<std::string, const ControlView*>> lists;
        for (const ControlView* control : InReadingOrder(view))
            if (control->kind == ControlKind::ComboBox)
                lists.emplace_back(control->label.empty()
                                       ? "list " + std::to_string(lists.size() + 1)
                                       : control->label,
                                   control);
        return lists;
    }

    static std::string Form(const DialogView& view) {
        std::string form = "\n" + Wrapped("== " + view.title + " ==", "", "");
        std::vector<bool> labels(view.controls.size(), false);
        for (const ControlView& control : view.controls)
            if (control.labelIndex >= 0)
                labels[size_t(control.labelIndex)] = true;
        auto lists = Lists(view);
        std::string buttons;
        for (const ControlView* control : InReadingOrder(view)) {
            std::string disabled = control->enabled ? "" : " (disabled)";
            switch (control->kind) {
            case ControlKind::GroupBox:
                form += Wrapped("-- " + Shown(control->text) + " --" + disabled, "", "   ");
                break;
            case ControlKind::Static:
                if (!labels[size_t(control - view.controls.data())] && !control->text.empty())
                    form += Wrapped(Shown(control->text) + disabled, "  ", "  ");
                break;
            case ControlKind::ComboBox: {
                std::string name;
                for (const auto& [list_name, list] : lists)
                    if (list == control)
                        name = list_name;
                form += Wrapped(name + disabled + ":", "  ", "  ");
                if (control->items.empty())
                    form += "    (no items)\n";
                for (size_t at = 0; at < control->items.size(); ++at) {
                    std::string number = std::to_string(at + 1) + ". ";
                    form += Wrapped(control->items[at] +
                                        (int(at) == control->selection ? " (chosen)" : ""),
                                    "    " + number, std::string(4 + number.size(), ' '));
                }
                break;
            }
            case ControlKind::PushButton:
            case ControlKind::OtherButton:
                buttons += " [" + Shown(control->text) + disabled + "]";
                break;
            case ControlKind::Other:
                break;
            }
        }
        form += Wrapped("Buttons:" + buttons, "", "  ");
        form += "Type \"<list> <item>\" to choose an item (each by name or number),\n"
                "a button's name to press it, or close.\n";
        return form;
    }

    static std::optional<DialogAction> Understand(const DialogView& view, const std::string& line) {
        using Verb = DialogAction::Verb;
        if (Named("close", line))
            return DialogAction{Verb::Close};
        for (const ControlView& control : view.controls)
            if (IsButton(control) && (control.style & WS_VISIBLE) &&
                Named(Shown(control.text), line))
                return DialogAction{Verb::Click, control.id};
        // "<list> <item>": the list by its name (the longest that fits) or number.
        auto lists = Lists(view);
        const ControlView* list = nullptr;
        std::string item;
        size_t matched = 0;
        for (size_t at = 0; at < lists.size(); ++at) {
            for (const std::string& name : {lists[at].first, std::to_string(at + 1)}) {
                if (name.size() > matched && line.size() > name.size() &&
                    line[name.size()] == ' ' && Named(name, line.substr(0, name.size()))) {
                    list = lists[at].second;
                    item = Trimmed(line.substr(name.size()));
                    matched = name.size();
                }
            }
        }
        if (!list)
            return std::nullopt;
        for (size_t at = 0; at < list->items.size(); ++at)
            if (Named(list->items[at], item))
                return DialogAction{Verb::Select, list->id, int(at)};
        char* end = nullptr;
        long number = strtol(item.c_str(), &end, 10);
        bool numeric = !item.empty() && !*end && number > 0 && number <= INT_MAX;
        return DialogAction{Verb::Select, list->id, numeric ? int(number - 1) : -1};
    }

    Console console_;
};

} // namespace

Backend& TerminalBackend() {
    static Terminal backend;
    return backend;
}

} // namespace platform::user
