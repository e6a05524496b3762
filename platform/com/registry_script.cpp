// The registrar: parses a registry script whole into a tree of keys, then
// enters it into the registry or takes it out, all or nothing.
#include "com/registry_changes.h"
#include "com/text.h"

#include <platform/kernel.h>
#include <platform/registrar.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <strings.h>

namespace platform::com {
namespace {

// The type tells which of the two other fields counts.
struct ScriptValue {
    DWORD type = REG_SZ;
    std::string text; // REG_SZ
    DWORD number = 0; // REG_DWORD
};

struct ScriptKey {
    // ForceRemove deletes an existing tree before registering and the whole tree on unregistering.
    // NoRemove keeps the key on unregistering and deletes the values listed under it. Plain
    // removes the key only when no subkeys are left in it.
    enum class Mode { Plain, ForceRemove, NoRemove } mode = Mode::Plain;
    std::string name;
    // Tells a key without "=" from one whose default is an empty text (= s ''); only the second
    // has its default written.
    bool hasDefault = false;
    ScriptValue defaultValue;
    std::vector<std::pair<std::string, ScriptValue>> values;
    std::vector<ScriptKey> children;
};

struct ScriptRoot {
    HKEY root;
    std::vector<ScriptKey> keys;
};

// A quoted token is never taken for punctuation or a root key: '{' in quotes can be a key name, a
// bare { opens a block. The line is the one the token starts on, for error messages.
struct Token {
    std::string text;
    bool quoted = false;
    int line = 1;
};

// A recursive-descent parser over a token list, with at_ as the cursor. A root holds keys in
// braces; a key is an optional modifier, a name, an optional "= type text" and an optional block
// of val entries and further keys. Each step that fails writes the error text and returns false,
// and its callers pass that straight up. The script and the replacements are only referred to, so
// both must outlive the parser.
class Parser {
public:
    Parser(std::string_view script, const Replacements& replacements)
        : script_(script), replacements_(replacements) {}

    // Roots are appended as they are completed, so after a failure the list may hold the earlier
    // ones and must not be used.
    bool Parse(std::vector<ScriptRoot>* roots, std::string* error) {
        if (!Tokenize()) {
            *error = error_;
            return false;
        }
        while (at_ < tokens_.size()) {
            ScriptRoot root{};
            if (!RootOf(tokens_[at_], &root.root))
                return Fail("expected a root key (HKCR, HKCU or HKLM)", error);
            ++at_;
            if (!Expect("{", error))
                return false;
            while (!Peek("}")) {
                if (at_ >= tokens_.size())
                    return Fail("missing '}'", error);
                ScriptKey key;
                if (!Key(&key, error))
                    return false;
                root.keys.push_back(std::move(key));
            }
            ++at_;
            roots->push_back(std::move(root));
        }
        return true;
    }

private:
    // A bare word runs up to white space or a quote, so braces and "=" need space around them:
    // "HKCR {" gives two tokens, "HKCR{" a single one that RootOf refuses.
    bool Tokenize() {
        int line = 1;
        size_t i = 0;
        while (i < script_.size()) {
            char c = script_[i];
            if (c == '\n') {
                ++line;
                ++i;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++i;
            } else if (c == '\'') {
                Token token{"", true, line};
                ++i;
                for (;;) {
                    if (i >= script_.size()) {
                        error_ = "line " + std::to_string(line) + ": a quoted text is not closed";
                        return false;
                    }
                    if (script_[i] == '\'') {
                        // Two quotes in a row stand for one inside the text: 'it''s' becomes it's.
                        // A single quote ends it.
                        if (i + 1 < script_.size() && script_[i + 1] == '\'') {
                            token.text += '\'';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    if (script_[i] == '\n')
                        ++line;
                    token.text += script_[i++];
                }
                tokens_.push_back(std::move(token));
            } else {
                Token token{"", false, line};
                while (i < script_.size() &&
                       !std::isspace(static_cast<unsigned char>(script_[i])) && script_[i] != '\'')
                    token.text += script_[i++];
                tokens_.push_back(std::move(token));
            }
        }
        return true;
    }

    static bool RootOf(const Token& token, HKEY* root) {
        if (token.quoted)
            return false;
        const char* name = token.text.c_str();
        if (!strcasecmp(name, "HKCR") || !strcasecmp(name, "HKEY_CLASSES_ROOT"))
            *root = HKEY_CLASSES_ROOT;
        else if (!strcasecmp(name, "HKCU") || !strcasecmp(name, "HKEY_CURRENT_USER"))
            *root = HKEY_CURRENT_USER;
        else if (!strcasecmp(name, "HKLM") || !strcasecmp(name, "HKEY_LOCAL_MACHINE"))
            *root = HKEY_LOCAL_MACHINE;
        else
            return false;
        return true;
    }

    bool Peek(const char* word) const {
        return at_ < tokens_.size() && !tokens_[at_].quoted && tokens_[at_].text == word;
    }

    // Returns false in every case so that callers can write "return Fail(...)". It names the token
    // at the cursor, so at_ must still point at the offending one; past the end it uses the last
    // token's line.
    bool Fail(const std::string& why, std::string* error) const {
        int line =
            at_ < tokens_.size() ? tokens_[at_].line : (tokens_.empty() ? 1 : tokens_.back().line);
        std::string near =
            at_ < tokens_.size() ? " near '" + tokens_[at_].text + "'" : " at the end";
        *error = "line " + std::to_string(line) + ": " + why + near;
        return false;
    }

    bool Expect(const char* word, std::string* error) {
        if (!Peek(word))
            return Fail(std::string("expected '") + word + "'", error);
        ++at_;
        return true;
    }

    // %NAME% replaced, %% a percent sign.
    bool Substitute(const std::string& text, std::string* out, std::string* error) {
        out->clear();
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '%') {
                *out += text[i];
                continue;
            }
            // In "%MODULE%" the scan finds end = 7 and the name MODULE, then goes on after
            // position 7. In "%%" the name is empty and one percent sign is written. Only the
            // script's text is scanned, never the inserted value, so a percent sign in a
            // replacement is kept as it is.
            size_t end = text.find('%', i + 1);
            if (end == std::string::npos)
                return Fail("a '%' without its closing '%'", error);
            std::string name = text.substr(i + 1, end - i - 1);
            if (name.empty()) {
                *out += '%';
            } else {
                bool found = false;
                // Names match in any case, and the first entry of the list wins.
                for (const auto& [variable, value] : replacements_)
                    if (strcasecmp(variable.c_str(), name.c_str()) == 0) {
                        *out += value;
                        found = true;
                        break;
                    }
                if (!found)
                    return Fail("unknown variable %" + name + "%", error);
            }
            i = end;
        }
        return true;
    }

    bool Name(std::string* name, std::string* error) {
        if (at_ >= tokens_.size())
            return Fail("expected a key name", error);
        const Token& token = tokens_[at_];
        if (!token.quoted && (token.text == "{" || token.text == "}" || token.text == "="))
            return Fail("expected a key name", error);
        if (!Substitute(token.text, name, error))
            return false;
        // Checked after substitution, so a replacement holding a backslash cannot turn one key
        // name into a path of several levels.
        if (name->empty() || name->find('\\') != std::string::npos)
            return Fail("a key name must be one non-empty name", error);
        ++at_;
        return true;
    }

    bool Value(ScriptValue* value, std::string* error) {
        // Two tokens are needed, the type and its text; checking both here makes the access after
        // ++at_ valid.
        if (at_ + 1 >= tokens_.size() || tokens_[at_].quoted)
            return Fail("expected a value: s '<text>' or d '<number>'", error);
        const std::string kind = tokens_[at_].text;
        ++at_;
        std::string text;
        if (!Substitute(tokens_[at_].text, &text, error))
            return false;
        if (kind == "s" || kind == "S") {
            value->type = REG_SZ;
            value->text = text;
        } else if (kind == "d" || kind == "D") {
            char* end = nullptr;
            errno = 0;
            // Base 0 takes the prefixes of C: 16, 0x10 and 020 all give 16. The empty text is
            // tested separately, since strtoull turns it into 0 with nothing left over. A text of
            // -1 wraps to the largest 64-bit number and fails the range test.
            unsigned long long number = std::strtoull(text.c_str(), &end, 0);
            if (text.empty() || *end || errno || number > 0xFFFFFFFFull)
                return Fail("a d value must be a 32-bit number", error);
            value->type = REG_DWORD;
            value->number = DWORD(number);
        } else {
            // Steps back so that the message points at the type word and not at the text after it.
            --at_;
            return Fail("unknown value type '" + kind + "' (s or d)", error);
        }
        ++at_;
        return true;
    }

    bool Key(ScriptKey* key, std::string* error) {
        // Counts the Key calls in progress; the 65th level is refused. The limit bounds this
        // recursion and also that of Register and Unregister, which walk the same tree. The count
        // is not lowered on failure, because parsing ends there.
        if (++depth_ > 64)
            return Fail("keys nested too deep", error);
        // The modifiers are recognised only unquoted and in this exact spelling; a key that has
        // such a name must be quoted.
        if (Peek("ForceRemove")) {
            key->mode = ScriptKey::Mode::ForceRemove;
            ++at_;
        } else if (Peek("NoRemove")) {
            key->mode = ScriptKey::Mode::NoRemove;
            ++at_;
        }
        if (!Name(&key->name, error))
            return false;
        if (Peek("=")) {
            ++at_;
            key->hasDefault = true;
            if (!Value(&key->defaultValue, error))
                return false;
        }
        if (Peek("{")) {
            ++at_;
            while (!Peek("}")) {
                if (at_ >= tokens_.size())
                    return Fail("missing '}'", error);
                if (Peek("val")) {
                    ++at_;
                    std::pair<std::string, ScriptValue> value;
                    if (at_ >= tokens_.size())
                        return Fail("expected a value name", error);
                    // Goes through Substitute and not Name, because a value name may contain
                    // backslashes.
                    if (!Substitute(tokens_[at_].text, &value.first, error))
                        return false;
                    ++at_;
                    if (!Expect("=", error) || !Value(&value.second, error))
                        return false;
                    key->values.push_back(std::move(value));
                } else {
                    ScriptKey child;
                    if (!Key(&child, error))
                        return false;
                    key->children.push_back(std::move(child));
                }
            }
            ++at_;
        }
        --depth_;
        return true;
    }

    std::string_view script_;
    // A reference, not a copy: the caller's list has to stay alive while parsing.
    const Replacements& replacements_;
    std::vector<Token> tokens_;
    size_t at_ = 0;
    int depth_ = 0;
    std::string error_;
};

LSTATUS Write(HKEY root, const std::string& path, const std::string& name,
              const ScriptValue& value) {
    if (value.type == REG_DWORD)
        return WriteValue(root, path, name, REG_DWORD, &value.number, sizeof value.number);
    return WriteString(root, path, name, value.text);
}

// Enters the key, then its values, then its children, under a path built from the parent: CLSID at
// the top, then CLSID\Name for its child. The first failure stops everything after it and is
// returned; taking back what was already written is left to AllOrNothing.
LSTATUS Register(HKEY root, const std::string& parent, const ScriptKey& key) {
    std::string path = parent.empty() ? key.name : parent + "\\" + key.name;
    if (key.mode == ScriptKey::Mode::ForceRemove && KeyExists(root, path))
        if (LSTATUS status = RemoveTree(root, path); status != ERROR_SUCCESS)
            return status;
    LSTATUS status = CreateKeyPath(root, path);
    if (status == ERROR_SUCCESS && key.hasDefault)
        status = Write(root, path, "", key.defaultValue);
    for (const auto& [name, value] : key.values)
        if (status == ERROR_SUCCESS)
            status = Write(root, path, name, value);
    for (const ScriptKey& child : key.children)
        if (status == ERROR_SUCCESS)
            status = Register(root, path, child);
    return status;
}

// Works from the leaves up, so that the subkey test at the end sees only what the script's own
// children left behind. With A holding B in the script, B goes first and then A; if A also holds a
// key C that the script does not name, A stays.
LSTATUS Unregister(HKEY root, const std::string& parent, const ScriptKey& key) {
    std::string path = parent.empty() ? key.name : parent + "\\" + key.name;
    // A key that is already gone counts as success, so unregistering twice does not fail.
    if (!KeyExists(root, path))
        return ERROR_SUCCESS;
    // Takes everything below the key, including keys the script does not name, so the children
    // need no visit of their own.
    if (key.mode == ScriptKey::Mode::ForceRemove)
        return RemoveTree(root, path);
    for (const ScriptKey& child : key.children)
        if (LSTATUS status = Unregister(root, path, child); status != ERROR_SUCCESS)
            return status;
    if (key.mode == ScriptKey::Mode::NoRemove) {
        // The results are ignored: a value that is no longer there is no reason to fail.
        for (const auto& value : key.values)
            RemoveValue(root, path, value.first);
        return ERROR_SUCCESS;
    }
    // A key that still holds keys the script does not name belongs to others too.
    if (KeyHasSubkeys(root, path))
        return ERROR_SUCCESS;
    return RemoveTree(root, path);
}

// Leaves the parse error in the debug output and as this thread's error object, where the caller
// can fetch it with GetErrorInfo. If no error object can be made, the debug output is all there
// is.
void ReportScriptError(const std::string& error) {
    OutputDebugStringA(("registrar: " + error + "\n").c_str());
    ICreateErrorInfo* create = nullptr;
    if (FAILED(CreateErrorInfo(&create)))
        return;
    std::u16string description = Wide("The registry script cannot be parsed: " + error);
    create->SetSource(const_cast<LPOLESTR>(u"Registrar"));
    create->SetDescription(description.data());
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
        // SetErrorInfo takes a reference of its own, so both references held here are released
        // afterwards.
        SetErrorInfo(0, info);
        info->Release();
    }
    create->Release();
}

} // namespace

// The script is parsed to its end before the first registry call, so a syntax error changes
// nothing. Such an error returns DISP_E_EXCEPTION with error information set; a failing registry
// call returns its own code as an HRESULT and explains itself only through the error text.
PLATFORM_CXX_API HRESULT RunRegistryScript(std::string_view script,
                                           const Replacements& replacements, bool registering,
                                           std::string* error) {
    std::string ignored;
    // Gives the code below one string to write to, whether or not the caller wants the text.
    std::string& why = error ? *error : ignored;
    why.clear();
    std::vector<ScriptRoot> roots;
    try {
        if (!Parser(script, replacements).Parse(&roots, &why)) {
            ReportScriptError(why);
            return DISP_E_EXCEPTION;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // A failing status returned from the body makes AllOrNothing undo the keys already done,
    // across all roots of the script.
    return AllOrNothing([&] {
        for (const ScriptRoot& root : roots)
            for (const ScriptKey& key : root.keys) {
                LSTATUS status =
                    registering ? Register(root.root, "", key) : Unregister(root.root, "", key);
                if (status != ERROR_SUCCESS) {
                    why = "registry call failed with error " + std::to_string(status);
                    return HRESULT_FROM_WIN32(DWORD(status));
                }
            }
        return S_OK;
    });
}

PLATFORM_CXX_API HRESULT RunRegistryScriptResource(HMODULE module, LPCSTR resource,
                                                   bool registering,
                                                   const Replacements& replacements,
                                                   std::string* error) {
    HRSRC found = FindResourceA(module, resource, "REGISTRY");
    // Each step passes a null on, so the one test of text covers a missing resource and a failed
    // load alike.
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const char* text = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (!text) {
        if (error)
            *error = "the module has no such REGISTRY resource";
        return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
    }
    Replacements all = replacements;
    char path[MAX_PATH * 4];
    DWORD length = GetModuleFileNameA(module, path, sizeof path);
    // Added at the end, so a MODULE entry the caller supplies comes first and wins in Substitute.
    all.emplace_back("MODULE", std::string(path, length));
    // The length comes from the resource's size, because resource data need not end with a NUL.
    return RunRegistryScript(std::string_view(text, SizeofResource(module, found)), all,
                             registering, error);
}

} // namespace platform::com
