// The dialog template parser. Templates come from module files, so every
// number is range-checked and the input and its counts are bounded.
#include <platform/dialog_template.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <strings.h>

namespace platform::user {
namespace {

// Turns the text form of a dialog template into a DialogTemplate in one pass from left to right.
// ParseDialogTemplate resets its outputs and checks the input's size, then Parser pulls tokens
// from Lexer one at a time and keeps a single token of lookahead in token_. The parsing helpers
// test that token and step past it on success, so on return token_ is the next unread one. A
// failure travels up as false with the reason in the caller's error string, and the dialog may
// then be partly filled.
constexpr size_t kMaxText = 1 << 20;
constexpr size_t kMaxControls = 65535; // the count of a binary template is a WORD

enum class Kind { Word, Number, String, Comma, Bar, End };

struct Token {
    Kind kind = Kind::End;
    std::string text; // a word as written, or a string's value
    int64_t number = 0;
    int line = 1;
};

class Lexer {
public:
    // Keeps only a view, so the text must outlive the lexer.
    explicit Lexer(std::string_view text) : text_(text) {}

    // The next token; false with a reason on a malformed one.
    bool Next(Token& token, std::string& error) {
        SkipBlanks();
        token = Token{};
        token.line = line_;
        // The end of the input is no error: the token keeps its default kind, End, and further
        // calls give End again.
        if (at_ >= text_.size())
            return true;
        char c = text_[at_];
        if (c == ',' || c == '|') {
            token.kind = c == ',' ? Kind::Comma : Kind::Bar;
            ++at_;
            return true;
        }
        if (c == '"')
            return ReadString(token, error);
        if (c == '-' || std::isdigit(static_cast<unsigned char>(c)))
            return ReadNumber(token, error);
        // Letting # start a word and digits follow makes a class name such as #12 one word, with
        // no quotes needed.
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '#') {
            token.kind = Kind::Word;
            while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) ||
                                          text_[at_] == '_' || text_[at_] == '#'))
                token.text += text_[at_++];
            return true;
        }
        error = "unexpected character '" + std::string(1, c) + "'";
        return false;
    }

    // An unclosed comment swallows the rest of the text and then looks like a normal end, so Parse
    // has to ask for this flag after END.
    bool unterminated_comment() const { return unterminatedComment_; }

private:
    void SkipBlanks() {
        while (at_ < text_.size()) {
            char c = text_[at_];
            if (c == '\n') {
                ++line_;
                ++at_;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++at_;
            } else if (text_.substr(at_, 2) == "//") {
                while (at_ < text_.size() && text_[at_] != '\n')
                    ++at_;
            } else if (text_.substr(at_, 2) == "/*") {
                size_t end = text_.find("*/", at_ + 2);
                size_t stop = end == std::string_view::npos ? text_.size() : end + 2;
                // Newlines inside the comment count too, or the line numbers in later errors would
                // be too low.
                for (size_t i = at_; i < stop; ++i)
                    line_ += text_[i] == '\n';
                unterminatedComment_ |= end == std::string_view::npos;
                at_ = stop;
            } else {
                return;
            }
        }
    }

    bool ReadString(Token& token, std::string& error) {
        token.kind = Kind::String;
        ++at_;
        for (;;) {
            // A string cannot run over a line end. The error names the line of the opening quote,
            // as token.line was set before the string was read.
            if (at_ >= text_.size() || text_[at_] == '\n') {
                error = "unterminated string";
                return false;
            }
            char c = text_[at_++];
            if (c == '"') {
                // A doubled quote stands for one: "a""b" gives a"b.
                if (at_ < text_.size() && text_[at_] == '"') {
                    token.text += '"';
                    ++at_;
                    continue;
                }
                return true;
            }
            // A backslash as the very last character is taken as it is, and the next round then
            // reports the unterminated string.
            if (c == '\\' && at_ < text_.size()) {
                char escaped = text_[at_++];
                switch (escaped) {
                case 'n':
                    token.text += '\n';
                    break;
                case 't':
                    token.text += '\t';
                    break;
                case '\\':
                case '"':
                    token.text += escaped;
                    break;
                default:
                    error = "unknown escape \\" + std::string(1, escaped);
                    return false;
                }
                continue;
            }
            token.text += c;
        }
    }

    bool ReadNumber(Token& token, std::string& error) {
        token.kind = Kind::Number;
        bool negative = text_[at_] == '-';
        if (negative)
            ++at_;
        int base = 10;
        if (text_.substr(at_, 2) == "0x" || text_.substr(at_, 2) == "0X") {
            base = 16;
            at_ += 2;
        }
        size_t digits = 0;
        uint64_t value = 0;
        // Scans hex digits in both bases and stops at one too large for the base. In 12A the loop
        // ends at A, and the check for a following letter then rejects the whole number.
        while (at_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[at_]))) {
            char c = text_[at_];
            int digit =
                std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
            if (digit >= base)
                break;
            value = value * uint64_t(base) + uint64_t(digit);
            // Checked after each digit, so value is below 2^32 before every multiplication and the
            // 64-bit arithmetic cannot wrap. Leading zeros do no harm.
            if (value > 0xFFFFFFFFull) {
                error = "number out of range";
                return false;
            }
            ++at_;
            ++digits;
        }
        // A trailing L or U, as resource scripts allow.
        if (at_ < text_.size() && std::strchr("LlUu", text_[at_]))
            ++at_;
        // No digits means a lone - or a bare 0x. One suffix letter has been skipped at most, so 5U
        // passes while 5UL is malformed.
        if (digits == 0 ||
            (at_ < text_.size() && std::isalnum(static_cast<unsigned char>(text_[at_])))) {
            error = "malformed number";
            return false;
        }
        token.number = negative ? -int64_t(value) : int64_t(value);
        return true;
    }

    std::string_view text_;
    size_t at_ = 0;
    int line_ = 1;
    bool unterminatedComment_ = false;
};

class Parser {
public:
    // The caller's error string must be empty here, since Fail writes only to an empty one.
    Parser(std::string_view text, std::string& error) : lexer_(text), error_(error) {}

    bool Parse(DialogTemplate& dialog) {
        if (!Advance())
            return false;
        if (!Keyword("DIALOG"))
            return Fail("the template must begin with DIALOG");
        if (!Coordinate(dialog.x) || !Comma() || !Coordinate(dialog.y) || !Comma() ||
            !Coordinate(dialog.cx) || !Comma() || !Coordinate(dialog.cy))
            return false;
        // These statements may come in any order and may repeat, the last one winning. BEGIN ends
        // them.
        for (;;) {
            if (Keyword("STYLE")) {
                if (!Style(dialog.style))
                    return false;
            } else if (Keyword("EXSTYLE")) {
                if (!Style(dialog.exStyle))
                    return false;
            } else if (Keyword("CAPTION")) {
                if (!String(dialog.caption))
                    return false;
            } else if (Keyword("FONT")) {
                dialog.hasFont = true;
                if (!Integer(dialog.fontSize, 1, 0x7FFF) || !Comma() || !String(dialog.fontFace))
                    return false;
            } else if (Keyword("BEGIN")) {
                break;
            } else {
                return Fail("expected STYLE, EXSTYLE, CAPTION, FONT or BEGIN");
            }
        }
        while (!Keyword("END")) {
            if (!Keyword("CONTROL"))
                return Fail("expected CONTROL or END");
            // Tested before the control is read, so the list never grows beyond the limit.
            if (dialog.controls.size() == kMaxControls)
                return Fail("too many controls");
            DialogControl control;
            if (!Control(control))
                return false;
            dialog.controls.push_back(std::move(control));
        }
        if (token_.kind != Kind::End)
            return Fail("text after END");
        if (lexer_.unterminated_comment())
            return Fail("unterminated comment");
        return true;
    }

private:
    // Reads text, id, class, style, x, y, cx and cy, all required and separated by commas, then an
    // optional extended style. The keyword CONTROL is already consumed.
    bool Control(DialogControl& control) {
        if (!String(control.text) || !Comma() || !Integer(control.id, -1, 0xFFFF) || !Comma())
            return false;
        // The class may be quoted or a bare word. It is not compared with the keywords, so even
        // END is accepted in this place.
        if (token_.kind != Kind::String && token_.kind != Kind::Word)
            return Fail("expected a class name");
        control.className = token_.text;
        if (control.className.empty())
            return Fail("empty class name");
        if (!Advance() || !Comma() || !Style(control.style) || !Comma() || !Coordinate(control.x) ||
            !Comma() || !Coordinate(control.y) || !Comma() || !Coordinate(control.cx) || !Comma() ||
            !Coordinate(control.cy))
            return false;
        // Only a further comma announces the extended style; without one, control.exStyle keeps
        // its default.
        if (token_.kind == Kind::Comma)
            return Advance() && Style(control.exStyle);
        return true;
    }

    bool Advance() {
        std::string why;
        if (lexer_.Next(token_, why))
            return true;
        return Fail(why);
    }

    // False means either another word or a bad token right after a match. In the second case
    // Advance has already recorded the error, and the caller's own "expected ..." message cannot
    // replace it because Fail keeps the first.
    bool Keyword(const char* word) {
        if (token_.kind != Kind::Word || strcasecmp(token_.text.c_str(), word) != 0)
            return false;
        return Advance();
    }

    bool Comma() {
        if (token_.kind != Kind::Comma)
            return Fail("expected ','");
        return Advance();
    }

    bool String(std::string& out) {
        if (token_.kind != Kind::String)
            return Fail("expected a quoted string");
        out = token_.text;
        return Advance();
    }

    // The range is tested on the 64-bit value before the cast, so low and high must themselves fit
    // an int.
    bool Integer(int& out, int64_t low, int64_t high) {
        if (token_.kind != Kind::Number)
            return Fail("expected a number");
        if (token_.number < low || token_.number > high)
            return Fail("number out of range");
        out = int(token_.number);
        return Advance();
    }

    // Dialog units are 16-bit in the binary form of a template.
    bool Coordinate(int& out) { return Integer(out, -32768, 32767); }

    // Numbers joined with |.
    bool Style(DWORD& out) {
        // Starts from zero, so a repeated STYLE replaces the earlier value instead of adding to
        // it. For example, 0x80000000 | 0x1 gives 0x80000001; the lexer's 32-bit limit means the
        // cast drops no bits.
        out = 0;
        for (;;) {
            if (token_.kind != Kind::Number || token_.number < 0)
                return Fail("expected a style number");
            out |= DWORD(token_.number);
            if (!Advance())
                return false;
            // Anything but a bar ends the list and is left for the caller. After a bar the loop
            // demands another number, so a trailing bar is an error.
            if (token_.kind != Kind::Bar)
                return true;
            if (!Advance())
                return false;
        }
    }

    // Returns false so that callers can write return Fail(...). The first reason is kept, being
    // the one nearest the cause; later ones come from callers unwinding.
    bool Fail(const std::string& why) {
        if (error_.empty())
            error_ = "line " + std::to_string(token_.line) + ": " + why;
        return false;
    }

    Lexer lexer_;
    Token token_;
    std::string& error_;
};

} // namespace

bool ParseDialogTemplate(std::string_view text, DialogTemplate& dialog, std::string& error) {
    error.clear();
    dialog = DialogTemplate{};
    if (text.size() > kMaxText) {
        error = "template too large";
        return false;
    }
    // ReadNumber relies on this: strchr also finds a string's terminator, so a zero byte after a
    // number would pass as a suffix.
    if (text.find('\0') != std::string_view::npos) {
        error = "template contains a zero byte";
        return false;
    }
    return Parser(text, error).Parse(dialog);
}

} // namespace platform::user
