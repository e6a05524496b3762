/*
 * Reads actions from the head of ui.script and removes them from the file as they are used, so the
 * file itself is the only record of progress. TakeDialogAction and TakeAnswer both go through
 * Take, which locks the file, parses line by line and stops at the first real action. If that
 * action is of the other kind it stays in place for a later call, which keeps dialog actions and
 * answers in their written order.
 */
#include "user/ui_script.h"

#include "user/ui_log_file.h"

#include <platform/boundary.h>
#include <platform/root.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace platform::user::ui_script {
namespace {

// kind decides what else is valid: action for Dialog, answer for Answer, neither for Blank and
// Bad.
struct Parsed {
    enum class Kind { Blank, Dialog, Answer, Bad } kind = Kind::Bad;
    DialogAction action;
    std::string answer;
};

// Base 0 accepts C notation: "0x10" is 16 and "010" is 8. The whole word must be used, so "12a" is
// refused, and errno is cleared first because strtol sets it only on failure. out changes only on
// success.
bool Number(const std::string& word, int& out) {
    if (word.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    long value = strtol(word.c_str(), &end, 0);
    if (*end || errno || value < INT_MIN || value > INT_MAX)
        return false;
    out = int(value);
    return true;
}

Parsed Parse(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    Parsed parsed;
    if (words.empty() || words[0][0] == '#') {
        parsed.kind = Parsed::Kind::Blank;
        return parsed;
    }
    using Verb = DialogAction::Verb;
    const std::string& verb = words[0];
    DialogAction& action = parsed.action;
    bool good = false;
    if (verb == "select") {
        action.verb = Verb::Select;
        good =
            words.size() == 3 && Number(words[1], action.control) && Number(words[2], action.item);
    } else if (verb == "click") {
        action.verb = Verb::Click;
        good = words.size() == 2 && Number(words[1], action.control);
    } else if (verb == "close" || verb == "esc" || verb == "enter" || verb == "wait") {
        action.verb = verb == "close"   ? Verb::Close
                      : verb == "esc"   ? Verb::Escape
                      : verb == "enter" ? Verb::Enter
                                        : Verb::Wait;
        good = words.size() == 1;
    } else if (verb == "answer" && words.size() == 2) {
        // The word after "answer" is passed on unchecked. With any other word count the line
        // misses this branch and ends up Bad, as good is still false.
        parsed.kind = Parsed::Kind::Answer;
        parsed.answer = words[1];
        return parsed;
    }
    parsed.kind = good ? Parsed::Kind::Dialog : Parsed::Kind::Bad;
    return parsed;
}

// Takes the head action out of the script when it is of the wanted kind.
std::optional<Parsed> Take(Parsed::Kind wanted) {
    std::string path = RootFile("ui.script");
    // Without O_CREAT a missing script is simply no action, and no empty file is left behind.
    UniqueFd fd(path.empty() ? -1 : open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    flock(fd.get(), LOCK_EX); // let go of when fd closes
    std::string text;
    char chunk[65536];
    ssize_t got;
    while ((got = read(fd.get(), chunk, sizeof chunk)) > 0)
        text.append(chunk, size_t(got));

    std::optional<Parsed> taken;
    size_t line = 0;
    while (line < text.size()) {
        size_t end = text.find('\n', line);
        size_t next = end == std::string::npos ? text.size() : end + 1;
        std::string current = text.substr(line, next - line);
        while (!current.empty() && (current.back() == '\n' || current.back() == '\r'))
            current.pop_back();
        Parsed parsed = Parse(current);
        // The log's lock is taken here while the script's is held, so code holding the log's lock
        // must not wait for the script's.
        if (parsed.kind == Parsed::Kind::Bad)
            ui_log::ScriptNote("ignored " + ui_log::Quote(current));
        if (parsed.kind == Parsed::Kind::Blank || parsed.kind == Parsed::Kind::Bad) {
            line = next;
            continue;
        }
        // For an action of the other kind, line stays at its start, so the rewrite below keeps it.
        if (parsed.kind == wanted) {
            taken = parsed;
            line = next;
        }
        break;
    }
    // Skipped lines are dropped even when nothing is taken. From "# x", "click 1", "esc", a dialog
    // call takes the click and leaves only "esc". Truncating first keeps old bytes from trailing
    // the shorter rest, and pwrite at 0 is needed because reading left the file position at the
    // end.
    if (line > 0) {
        std::string rest = text.substr(line);
        if (ftruncate(fd.get(), 0) != 0 ||
            pwrite(fd.get(), rest.data(), rest.size(), 0) != ssize_t(rest.size()))
            perror("ui.script");
    }
    return taken;
}

} // namespace

std::optional<DialogAction> TakeDialogAction() {
    std::optional<Parsed> taken = Take(Parsed::Kind::Dialog);
    if (!taken)
        return std::nullopt;
    return taken->action;
}

std::optional<std::string> TakeAnswer() {
    std::optional<Parsed> taken = Take(Parsed::Kind::Answer);
    if (!taken)
        return std::nullopt;
    return taken->answer;
}

} // namespace platform::user::ui_script
