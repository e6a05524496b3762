// The text form of a type library (format in <platform/type_library.h>).
#include "com/guid_text.h"
#include "com/text.h"

#include <platform/type_library.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace platform::typelib {
namespace {

void Quote(std::string* out, std::u16string_view text) {
    *out += '"';
    for (char16_t c : text) {
        if (c == u'"' || c == u'\\') {
            *out += '\\';
            *out += char(c);
        } else if (c == u'\n') {
            *out += "\\n";
        } else if (c == u'\t') {
            *out += "\\t";
        } else if (c >= 0x20 && c < 0x7F) {
            *out += char(c);
        } else {
            // The longest result is a backslash, the u, four hex digits and the terminating zero,
            // 7 bytes in all.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", unsigned(c));
            *out += escape;
        }
    }
    *out += '"';
}

void Number(std::string* out, long long value) {
    *out += ' ';
    *out += std::to_string(value);
}

// An empty text is still written, as two quotes, so the fields after it keep their positions.
void Text(std::string* out, std::u16string_view text) {
    *out += ' ';
    Quote(out, text);
}

// Reader::Ref reads these three fields in the same order.
void Ref(std::string* out, const TypeRef& type) {
    Number(out, type.vt);
    Number(out, type.pointers);
    Text(out, type.user);
}

// The flag decides which of the two strings is filled. It also lets an empty quoted text count as
// a token of its own kind, so Reader can refuse a text where a number belongs and the reverse.
struct Token {
    std::string word;    // unquoted
    std::u16string text; // quoted
    bool quoted = false;
};

// Cuts one line into tokens and returns false for an unclosed quote or an unknown escape. A
// carriage return counts as a blank, so text with Windows line ends reads the same.
bool Split(std::string_view line, std::vector<Token>* tokens) {
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        Token token;
        if (line[i] == '"') {
            token.quoted = true;
            std::string bytes;
            ++i;
            for (;;) {
                if (i >= line.size())
                    return false;
                char c = line[i++];
                if (c == '"')
                    break;
                if (c != '\\') {
                    bytes += c;
                    continue;
                }
                if (i >= line.size())
                    return false;
                char e = line[i++];
                // Escapes are UTF-16 units; what lies between them is UTF-8.
                if (e == 'u') {
                    if (i + 4 > line.size())
                        return false;
                    std::string hex(line.substr(i, 4));
                    char* end = nullptr;
                    unsigned long unit = std::strtoul(hex.c_str(), &end, 16);
                    // The end pointer stops at the first character that is not a hex digit, so
                    // "00G1" is refused here.
                    if (*end)
                        return false;
                    token.text += com::Wide(bytes);
                    bytes.clear();
                    token.text += char16_t(unit);
                    i += 4;
                } else if (e == 'n') {
                    bytes += '\n';
                } else if (e == 't') {
                    bytes += '\t';
                } else if (e == '"' || e == '\\') {
                    bytes += e;
                } else {
                    return false;
                }
            }
            token.text += com::Wide(bytes);
        } else {
            // A bare word ends at a blank and nowhere else, so a quote in the middle of it is
            // taken as part of the word.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                token.word += line[i++];
        }
        tokens->push_back(std::move(token));
    }
    return true;
}

// Walks the tokens of one line from left to right. It keeps a reference to the vector, which must
// outlive it. A failed read may already have moved on, so callers chain reads with && and give up
// on the whole line.
class Reader {
public:
    explicit Reader(const std::vector<Token>& tokens) : tokens_(tokens) {}

    bool Int(long long* value, long long low, long long high) {
        if (at_ >= tokens_.size() || tokens_[at_].quoted)
            return false;
        const std::string& word = tokens_[at_++].word;
        char* end = nullptr;
        errno = 0;
        // Base 0 accepts decimal, hex with 0x and octal with a leading 0: "0x10" is 16 and "010"
        // is 8. errno is cleared beforehand because strtoll reports overflow there and does not
        // reset it on success.
        long long parsed = std::strtoll(word.c_str(), &end, 0);
        if (word.empty() || *end || errno || parsed < low || parsed > high)
            return false;
        *value = parsed;
        return true;
    }
    // The range is checked on the 64-bit value before the cast, so the limits passed in must fit T
    // for nothing to be cut off.
    template <class T> bool Field(T* value, long long low, long long high) {
        long long parsed = 0;
        if (!Int(&parsed, low, high))
            return false;
        *value = T(parsed);
        return true;
    }
    bool Str(std::u16string* value) {
        if (at_ >= tokens_.size() || !tokens_[at_].quoted)
            return false;
        *value = tokens_[at_++].text;
        return true;
    }
    bool Guid(GUID* guid) {
        if (at_ >= tokens_.size() || tokens_[at_].quoted)
            return false;
        return com::ParseGuid(com::Wide(tokens_[at_++].word), guid);
    }
    bool Ref(TypeRef* type) {
        return Field(&type->vt, 0, 0xFFFF) && Field(&type->pointers, 0, 8) && Str(&type->user);
    }
    // Checked after the last field, so that extra tokens at the end of a line are an error.
    bool Done() const { return at_ == tokens_.size(); }

private:
    const std::vector<Token>& tokens_;
    // Token 0 is the keyword, which ReadText looks at itself.
    size_t at_ = 1; // after the keyword
};

const Type* FindType(const Library& library, const std::u16string& name) {
    for (const Type& type : library.types)
        if (type.name == name)
            return &type;
    return nullptr;
}

bool Resolves(const Library& library, const TypeRef& ref) {
    return ref.vt != VT_USERDEFINED || FindType(library, ref.user);
}

// Every name a library uses refers to something it has.
bool Check(const Library& library, std::string* error) {
    // Runs after the whole text has been read, because a type may refer to one that comes later.
    // It stops at the first unknown name and puts the type, and the function where there is one,
    // into the message.
    for (const Type& type : library.types) {
        std::string where = com::Narrow(type.name);
        // IUnknown and IDispatch are accepted as a base without being in the library.
        if (type.kind == TKIND_INTERFACE && type.base != u"IUnknown" && type.base != u"IDispatch" &&
            !FindType(library, type.base)) {
            *error = where + ": unknown base " + com::Narrow(type.base);
            return false;
        }
        for (const Function& function : type.functions) {
            if (!Resolves(library, function.result)) {
                *error = where + "." + com::Narrow(function.name) + ": unknown result type";
                return false;
            }
            for (const Param& param : function.params)
                if (!Resolves(library, param.type)) {
                    *error = where + "." + com::Narrow(function.name) + ": unknown type " +
                             com::Narrow(param.type.user);
                    return false;
                }
        }
        for (const Implemented& implemented : type.implemented)
            if (!FindType(library, implemented.name)) {
                *error = where + ": unknown interface " + com::Narrow(implemented.name);
                return false;
            }
    }
    return true;
}

} // namespace

// Lines are written in the order ReadText needs: it attaches each function, constant and
// implements line to the latest type, and each param line to the latest function. A field added
// here must be added at the same place there.
PLATFORM_CXX_API std::string WriteText(const Library& library) {
    std::string out = "typelib 1\nlibrary " + com::GuidText(library.guid);
    Number(&out, library.major);
    Number(&out, library.minor);
    Number(&out, library.lcid);
    Number(&out, library.syskind);
    Number(&out, library.flags);
    Text(&out, library.name);
    Text(&out, library.help);
    out += '\n';
    for (const Type& type : library.types) {
        out += "type";
        Number(&out, type.kind);
        out += ' ' + com::GuidText(type.guid);
        Number(&out, type.flags);
        Text(&out, type.base);
        Text(&out, type.name);
        Text(&out, type.help);
        out += '\n';
        for (const Function& function : type.functions) {
            out += "function";
            Number(&out, function.memid);
            Number(&out, function.invkind);
            Number(&out, function.funckind);
            Number(&out, function.flags);
            Ref(&out, function.result);
            Text(&out, function.name);
            Text(&out, function.help);
            out += '\n';
            for (const Param& param : function.params) {
                out += "param";
                Number(&out, param.flags);
                Ref(&out, param.type);
                Number(&out, param.defaultVt);
                Number(&out, param.defaultNumber);
                Text(&out, param.defaultText);
                Text(&out, param.name);
                out += '\n';
            }
        }
        for (const Constant& constant : type.constants) {
            out += "constant";
            Number(&out, constant.value);
            Text(&out, constant.name);
            Text(&out, constant.help);
            out += '\n';
        }
        for (const Implemented& implemented : type.implemented) {
            out += "implements";
            Number(&out, implemented.flags);
            Text(&out, implemented.name);
            out += '\n';
        }
    }
    return out;
}

// Reads line by line and appends to the library as it goes. On failure the result is false, error
// holds the reason, and the library may be partly filled.
PLATFORM_CXX_API bool ReadText(std::string_view text, Library* library, std::string* error) {
    *library = Library{};
    // Counts blank lines as well, so the number in a message matches what an editor shows.
    int number = 0;
    bool header = false, seenLibrary = false;
    size_t start = 0;
    auto fail = [&](const std::string& why) {
        *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    try {
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            std::string_view line = text.substr(
                start, end == std::string_view::npos ? std::string_view::npos : end - start);
            // The last line may lack its newline; setting start to the end of the text then stops
            // the loop.
            start = end == std::string_view::npos ? text.size() : end + 1;
            ++number;
            std::vector<Token> tokens;
            if (!Split(line, &tokens))
                return fail("a quoted text is malformed");
            if (tokens.empty())
                continue;
            if (tokens[0].quoted)
                return fail("a line must begin with a keyword");
            const std::string& keyword = tokens[0].word;
            Reader read(tokens);
            bool ok = false;
            if (!header) {
                long long version = 0;
                // The first line that is not blank has to be the header, and 1 is the sole version
                // accepted.
                if (keyword != "typelib" || !read.Int(&version, 1, 1) || !read.Done())
                    return fail("not a type library (expected 'typelib 1')");
                header = true;
                continue;
            }
            if (keyword == "library") {
                if (seenLibrary)
                    return fail("a second library line");
                ok = read.Guid(&library->guid) && read.Field(&library->major, 0, 0xFFFF) &&
                     read.Field(&library->minor, 0, 0xFFFF) &&
                     read.Field(&library->lcid, 0, 0xFFFFFFFF) &&
                     read.Field(&library->syskind, 0, 3) &&
                     read.Field(&library->flags, 0, 0xFFFF) && read.Str(&library->name) &&
                     read.Str(&library->help);
                seenLibrary = true;
            } else if (!seenLibrary) {
                return fail("expected the library line");
            } else if (keyword == "type") {
                Type type;
                // TKIND_MAX is one past the last kind, so the highest value allowed is one less.
                ok = read.Field(&type.kind, 0, TKIND_MAX - 1) && read.Guid(&type.guid) &&
                     read.Field(&type.flags, 0, 0xFFFF) && read.Str(&type.base) &&
                     read.Str(&type.name) && read.Str(&type.help);
                // Type names must be unique because references between types go by name, and
                // FindType returns the first match. The test comes before the push, or the type
                // would find itself.
                if (ok && (type.name.empty() || FindType(*library, type.name)))
                    return fail("a type needs a name of its own");
                // Added even when ok is false; the check after the keyword chain then fails the
                // whole read.
                library->types.push_back(std::move(type));
            } else if (library->types.empty()) {
                return fail("'" + keyword + "' before any type");
            } else if (keyword == "function") {
                Function function;
                // The full signed 32-bit range, since member ids such as DISPID_NEWENUM, -4, are
                // negative.
                ok = read.Field(&function.memid, -0x80000000LL, 0x7FFFFFFF) &&
                     read.Field(&function.invkind, 1, 8) && read.Field(&function.funckind, 0, 4) &&
                     read.Field(&function.flags, 0, 0xFFFF) && read.Ref(&function.result) &&
                     read.Str(&function.name) && read.Str(&function.help);
                if (library->types.back().functions.size() >= 1024)
                    return fail("too many functions");
                library->types.back().functions.push_back(std::move(function));
            } else if (keyword == "param") {
                if (library->types.back().functions.empty())
                    return fail("'param' before any function");
                Param param;
                ok = read.Field(&param.flags, 0, 0xFFFF) && read.Ref(&param.type) &&
                     read.Field(&param.defaultVt, 0, 0xFFFF) &&
                     read.Field(&param.defaultNumber, -0x7FFFFFFFFFFFFFFFLL - 1,
                                0x7FFFFFFFFFFFFFFFLL) &&
                     read.Str(&param.defaultText) && read.Str(&param.name);
                // The function and its type both exist here: the earlier branches have refused a
                // param line before any type or any function.
                auto& params = library->types.back().functions.back().params;
                if (params.size() >= 64)
                    return fail("too many parameters");
                params.push_back(std::move(param));
            } else if (keyword == "constant") {
                Constant constant;
                ok = read.Field(&constant.value, -0x80000000LL, 0x7FFFFFFF) &&
                     read.Str(&constant.name) && read.Str(&constant.help);
                library->types.back().constants.push_back(std::move(constant));
            } else if (keyword == "implements") {
                Implemented implemented;
                ok = read.Field(&implemented.flags, 0, 0xFFFF) && read.Str(&implemented.name);
                library->types.back().implemented.push_back(std::move(implemented));
            } else {
                return fail("unknown keyword '" + keyword + "'");
            }
            // Shared by the library line and all that follow it: a field that is missing, of the
            // wrong kind or out of range ends here, as do surplus tokens.
            if (!ok || !read.Done())
                return fail("malformed '" + keyword + "' line");
        }
    } catch (const std::bad_alloc&) {
        *error = "out of memory";
        return false;
    }
    if (!seenLibrary) {
        number = number ? number : 1;
        return fail("no library line");
    }
    return Check(*library, error);
}

} // namespace platform::typelib
