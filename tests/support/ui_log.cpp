/*
 * Writes the script of actions that answers a program's dialogs, and reads the log of what the
 * dialogs and message boxes showed. The small action functions make script lines for WriteScript.
 * In the other direction ReadLog hands ui.log to ParseLog, which splits lines into words and fills
 * a Log: a header line opens an entry, indented lines describe the latest entry, and numbered
 * lines with a colon add actions or a result to an earlier dialog.
 */
#include "support/ui_log.h"

#include "support/test_root.h"

#include <platform/config.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace test_support::ui {
namespace {

// The words of a log line; quoted strings come back unescaped.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        if (line[at] == ' ') {
            ++at;
            continue;
        }
        std::string word;
        // Quotes count only at the start of a word; a bare word runs to the next space.
        if (line[at] != '"') {
            size_t end = line.find(' ', at);
            end = end == std::string::npos ? line.size() : end;
            words.push_back(line.substr(at, end - at));
            at = end;
            continue;
        }
        for (++at; at < line.size() && line[at] != '"'; ++at) {
            // A backslash that ends the line has nothing to escape and is kept as it is.
            if (line[at] != '\\' || at + 1 >= line.size()) {
                word += line[at];
                continue;
            }
            char escaped = line[++at];
            switch (escaped) {
            case 'n':
                word += '\n';
                break;
            case 'r':
                word += '\r';
                break;
            case 't':
                word += '\t';
                break;
            case 'x':
                // Two hex digits follow the x: \x41 gives "A". The index stops on the second
                // digit, and the loop's own step moves past it.
                word += char(strtol(line.substr(at + 1, 2).c_str(), nullptr, 16));
                at += 2;
                break;
            default:
                word += escaped;
            }
        }
        ++at; // the closing quote
        // An empty quoted string still gives a word, so the fields after it keep their positions.
        words.push_back(word);
    }
    return words;
}

// Base 0 reads decimal and 0x numbers alike. A missing word gives 0, so a short line leaves zeros
// rather than failing.
int Int(const std::vector<std::string>& words, size_t at) {
    return at < words.size() ? int(strtol(words[at].c_str(), nullptr, 0)) : 0;
}

std::string Word(const std::vector<std::string>& words, size_t at) {
    return at < words.size() ? words[at] : std::string();
}

// "(script)" or "(default; ...)" after a message box's answer.
std::string AnsweredBy(const std::string& line) {
    size_t open = line.find('(');
    if (open == std::string::npos)
        return {};
    // "(default; no script)" gives "default" and "(script)" gives "script".
    size_t end = line.find_first_of(";)", open);
    return line.substr(open + 1, end == std::string::npos ? std::string::npos : end - open - 1);
}

// The text inside the parentheses that end a line, or "".
std::string Note(const std::string& line) {
    size_t open = line.find(" (");
    if (open == std::string::npos || line.back() != ')')
        return {};
    // For "result 1 (closed)" the note is "closed": the three characters taken off are the space
    // and both parentheses.
    return line.substr(open + 2, line.size() - open - 3);
}

// Needs at least one word, which ParseLog checks. Unknown keys are passed over.
void DialogField(Dialog& dialog, const std::vector<std::string>& words) {
    const std::string& key = words[0];
    if (key == "module") {
        dialog.module = Word(words, 1);
    } else if (key == "template") {
        dialog.templateName = Word(words, 1);
    } else if (key == "title") {
        dialog.title = Word(words, 1);
    } else if (key == "style") {
        dialog.style = uint32_t(strtoul(Word(words, 1).c_str(), nullptr, 0));
    } else if (key == "font") {
        dialog.fontSize = Int(words, 1);
        dialog.fontFace = Word(words, 2);
    } else if (key == "rect") {
        dialog.x = Int(words, 1);
        dialog.y = Int(words, 2);
        dialog.cx = Int(words, 3);
        dialog.cy = Int(words, 4);
    } else if (key == "control") {
        // control <id> <class> "<text>" style <hex> rect <x> <y> <cx> <cy> enabled|disabled
        Control control;
        control.id = Int(words, 1);
        control.className = Word(words, 2);
        control.text = Word(words, 3);
        // Words 4 and 6 are the labels "style" and "rect", so the values stand at 5 and from 7 on.
        control.style = uint32_t(strtoul(Word(words, 5).c_str(), nullptr, 0));
        control.x = Int(words, 7);
        control.y = Int(words, 8);
        control.cx = Int(words, 9);
        control.cy = Int(words, 10);
        control.enabled = Word(words, 11) == "enabled";
        dialog.controls.push_back(control);
    } else if (key == "item" && !dialog.controls.empty()) {
        // An item line doesn't name its control: it belongs to the control logged last, so the
        // order of the lines matters.
        Control& control = dialog.controls.back();
        control.items.push_back(Word(words, 2));
        // The selection is the item's place in the list, counted from 0: if the third item is
        // marked, selected is 2.
        if (Word(words, 3) == "selected")
            control.selected = int(control.items.size()) - 1;
    }
}

void MessageBoxField(MessageBox& box, const std::vector<std::string>& words,
                     const std::string& line) {
    const std::string& key = words[0];
    if (key == "caption")
        box.caption = Word(words, 1);
    else if (key == "text")
        box.text = Word(words, 1);
    else if (key == "icon")
        box.icon = Word(words, 1);
    else if (key == "buttons")
        box.buttons.assign(words.begin() + 1, words.end());
    else if (key == "default")
        box.defaultButton = Word(words, 1);
    else if (key == "answer") {
        box.answer = Word(words, 1);
        // Taken from the whole line, because splitting at spaces would break up the part in
        // parentheses.
        box.answeredBy = AnsweredBy(line);
    }
}

} // namespace

std::string Select(int control, int item) {
    return "select " + std::to_string(control) + " " + std::to_string(item);
}

std::string Click(int control) {
    return "click " + std::to_string(control);
}

std::string Close() {
    return "close";
}

std::string Escape() {
    return "esc";
}

std::string Wait() {
    return "wait";
}

std::string Answer(const std::string& button) {
    return "answer " + button;
}

// Replaces the earlier script as a whole; an empty list leaves an empty file.
void WriteScript(const std::vector<std::string>& actions) {
    std::ofstream out(RootPath() + "/ui.script", std::ios::trunc);
    for (const std::string& action : actions)
        out << action << "\n";
}

std::string ReadScript() {
    std::ifstream in(RootPath() + "/ui.script");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void UseBackend(const std::string& name) {
    platform::config::Set("ui.backend", name);
}

// The first control with the id wins. The pointer leads into controls and is good only while that
// vector stays unchanged; null means no such control.
const Control* Dialog::Find(int id) const {
    for (const Control& control : controls)
        if (control.id == id)
            return &control;
    return nullptr;
}

Log ParseLog(const std::string& text) {
    Log log;
    // Dialogs and message boxes by number; blocks go to the last header.
    std::map<int, size_t> dialogs;
    // At most one of these two is set, and it leads to the entry that indented lines describe.
    // Adding an entry may move the vector's elements, but the pointer is then set anew. The map
    // holds indexes for the same reason.
    Dialog* dialog = nullptr;
    MessageBox* box = nullptr;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty())
            continue;
        // This comes before the other checks, so an indented line is never taken for a header,
        // whatever its words are.
        if (line[0] == ' ') {
            std::vector<std::string> words = Words(line);
            if (words.empty())
                continue;
            if (dialog)
                DialogField(*dialog, words);
            else if (box)
                MessageBoxField(*box, words, line);
            continue;
        }
        if (line.rfind("script: ", 0) == 0) {
            log.notes.push_back(line.substr(8));
            continue;
        }
        std::vector<std::string> words = Words(line);
        if (words.size() < 2)
            continue;
        std::string number = words[1];
        // The colon tells the two kinds of line apart: "dialog 3: click 5" reports on dialog 3,
        // while a number without a colon opens a new entry.
        bool tagged = !number.empty() && number.back() == ':';
        if (tagged) {
            number.pop_back();
            auto found = dialogs.find(atoi(number.c_str()));
            // Only dialogs have such lines, and only after their header; others are dropped.
            if (words[0] != "dialog" || found == dialogs.end())
                continue;
            Dialog& target = log.dialogs[found->second];
            std::string rest = line.substr(line.find(": ") + 2);
            if (rest.rfind("result ", 0) == 0) {
                target.ended = true;
                // The number starts after the 7 characters of "result ", and strtoll stops at the
                // space before a note.
                target.result = strtoll(rest.c_str() + 7, nullptr, 10);
                target.resultNote = Note(rest);
            } else {
                target.actions.push_back(rest);
            }
            // Log lines of one dialog interleave with other entries; later
            // indented lines still belong to the last header.
            continue;
        }
        std::string backend = Word(words, 2);
        // Takes off the one character that encloses the name at each end.
        if (backend.size() >= 2)
            backend = backend.substr(1, backend.size() - 2);
        if (words[0] == "dialog") {
            log.dialogs.emplace_back();
            dialog = &log.dialogs.back();
            dialog->number = atoi(number.c_str());
            dialog->backend = backend;
            // If a number comes again, later lines go to the newer dialog; the older one stays in
            // the list.
            dialogs[dialog->number] = log.dialogs.size() - 1;
            box = nullptr;
        } else if (words[0] == "messagebox") {
            log.messageBoxes.emplace_back();
            box = &log.messageBoxes.back();
            box->number = atoi(number.c_str());
            box->backend = backend;
            dialog = nullptr;
        } else {
            continue;
        }
        // Dialogs and message boxes are kept in separate lists, so this is the one place that
        // shows their order among each other, as in "dialog 1", "messagebox 1".
        log.order.push_back(words[0] + " " + number);
    }
    return log;
}

// A log that was never written reads as empty text and gives an empty Log.
Log ReadLog() {
    std::ifstream in(RootPath() + "/ui.log");
    return ParseLog(std::string(std::istreambuf_iterator<char>(in), {}));
}

} // namespace test_support::ui
