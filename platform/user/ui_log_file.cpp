/*
 * Turns dialogs, message boxes and script notes into text entries and appends them to ui.log under
 * the root. Begin, Line and ScriptNote each open the log anew through a LockedLog and hold its
 * lock only for that one operation, so no descriptor or counter is kept in memory between calls.
 * Begin finds the next number by reading the log itself; the caller passes that number to Line and
 * FinishDialog so that later lines can be matched to their block. DialogBody and MessageBoxBody
 * only build strings, with captions and texts going through Quote so that a line break inside one
 * cannot start a new log line.
 */
#include "user/ui_log_file.h"

#include <platform/root.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::user::ui_log {
namespace {

// The log, opened for appending and locked for the life of the object.
class LockedLog {
public:
    // When the root or the file cannot be had, fd_ stays -1, LastNumber gives 0 and Append does
    // nothing, so logging fails quietly. flock waits until the other holder lets go. The lock
    // belongs to this one open of the file, so a second LockedLog made while the first still lives
    // would wait for it, even on the same thread.
    LockedLog() {
        std::string path = RootFile("ui.log");
        if (path.empty())
            return;
        fd_ = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            flock(fd_, LOCK_EX);
    }
    ~LockedLog() {
        if (fd_ >= 0)
            close(fd_); // lets go of the lock
    }
    LockedLog(const LockedLog&) = delete;
    LockedLog& operator=(const LockedLog&) = delete;

    // The highest entry number in the log so far.
    int LastNumber() const {
        std::string text;
        char chunk[65536];
        off_t at = 0;
        ssize_t got;
        // pread takes its own offset, so reading starts at the beginning and leaves the
        // descriptor's position alone. An error ends the loop like the end of the file, and the
        // numbers are then sought in what was read so far.
        while (fd_ >= 0 && (got = pread(fd_, chunk, sizeof chunk, at)) > 0) {
            text.append(chunk, size_t(got));
            at += got;
        }
        int last = 0;
        size_t line = 0;
        while (line < text.size()) {
            // Both kinds share one sequence. Only a line that starts with the kind counts; body
            // lines are indented, so they cannot match. atoi stops at the first non-digit, so
            // "dialog 12 (" and "dialog 12: " both give 12.
            for (const char* kind : {"dialog ", "messagebox "}) {
                if (text.compare(line, strlen(kind), kind) == 0)
                    last = std::max(last, atoi(text.c_str() + line + strlen(kind)));
            }
            size_t end = text.find('\n', line);
            line = end == std::string::npos ? text.size() : end + 1;
        }
        return last;
    }

    void Append(const std::string& block) const {
        // The block must go out in a single write: with O_APPEND it lands whole at the end of the
        // file. A failed or short write is only reported on stderr; the caller is not told.
        if (fd_ >= 0 && write(fd_, block.data(), block.size()) != ssize_t(block.size()))
            perror("ui.log");
    }

private:
    int fd_ = -1;
};

std::string Hex(DWORD value) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", unsigned(value));
    return text;
}

std::string Rect(int x, int y, int cx, int cy) {
    return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(cx) + " " +
           std::to_string(cy);
}

} // namespace

std::string Quote(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        switch (c) {
        case '\\':
            quoted += "\\\\";
            break;
        case '"':
            quoted += "\\\"";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default:
            // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative,
            // pass as below 0x20 and be escaped. With it such bytes are copied unchanged, while
            // 0x1B becomes \x1B.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                char escaped[8];
                snprintf(escaped, sizeof escaped, "\\x%02X",
                         unsigned(static_cast<unsigned char>(c)));
                quoted += escaped;
            } else {
                quoted += c;
            }
        }
    }
    return quoted + "\"";
}

int Begin(const char* kind, const char* backend, const std::string& body) {
    // One LockedLog spans both the search and the append; with two, another process could take the
    // same number in between. A log whose highest number is 4 yields 5, and a log that cannot be
    // opened yields 1 each time.
    LockedLog log;
    int number = log.LastNumber() + 1;
    log.Append(std::string(kind) + " " + std::to_string(number) + " (" + backend + ")\n" + body);
    return number;
}

void Line(const char* kind, int number, const std::string& text) {
    LockedLog().Append(std::string(kind) + " " + std::to_string(number) + ": " + text + "\n");
}

void ScriptNote(const std::string& text) {
    LockedLog().Append("script: " + text + "\n");
}

std::string DialogBody(const DialogView& view) {
    std::string body;
    body += "  module " + Quote(view.module) + "\n";
    // A numeric name is written bare and a string name in quotes, so template 101 and template
    // "101" stay distinct.
    body += "  template " +
            (view.templateName.numeric ? std::to_string(view.templateName.id)
                                       : Quote(view.templateName.name)) +
            "\n";
    body += "  title " + Quote(view.title) + "\n";
    body += "  style " + Hex(view.style) + "\n";
    if (view.hasFont)
        body += "  font " + std::to_string(view.fontSize) + " " + Quote(view.fontFace) + "\n";
    body += "  rect " + Rect(view.x, view.y, view.cx, view.cy) + "\n";
    for (const ControlView& control : view.controls) {
        body += "  control " + std::to_string(control.id) + " " + control.className + " " +
                Quote(control.text) + " style " + Hex(control.style) + " rect " +
                Rect(control.x, control.y, control.cx, control.cy) +
                (control.enabled ? " enabled\n" : " disabled\n");
        // A selection that equals no index, such as -1, leaves all items unmarked.
        for (size_t at = 0; at < control.items.size(); ++at)
            body += "    item " + std::to_string(at) + " " + Quote(control.items[at]) +
                    (int(at) == control.selection ? " selected\n" : "\n");
    }
    return body;
}

std::string MessageBoxBody(const MessageBoxRequest& request, int answer, const std::string& how) {
    std::string body;
    body += "  caption " + Quote(request.caption) + "\n";
    body += "  text " + Quote(request.text) + "\n";
    body += std::string("  icon ") + IconName(request.type) + "\n";
    body += "  buttons";
    for (int button : request.buttons)
        body += std::string(" ") + ButtonName(button);
    // The leading line break ends the buttons line, which the loop above leaves open.
    body += std::string("\n  default ") + ButtonName(request.defaultButton) + "\n";
    body += std::string("  answer ") + ButtonName(answer) + " (" + how + ")\n";
    return body;
}

void FinishDialog(DialogSession& session, int number) {
    bool forced = false;
    if (!session.Ended()) {
        // Logged before CloseByDefault runs, so that anything logged during the close comes after
        // this line. A dialog that has already ended gets only its result line.
        Line("dialog", number, "close (default)");
        forced = session.CloseByDefault();
    }
    // Read only now, because the default close may have just set it. When the close was forced,
    // that note takes precedence over the WM_QUIT one.
    std::string result = "result " + std::to_string(session.Result());
    if (forced)
        result += " (not ended by its procedure)";
    else if (session.EndedByQuit())
        result += " (WM_QUIT)";
    Line("dialog", number, result);
}

} // namespace platform::user::ui_log
