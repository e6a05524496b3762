// regtool: lists, reads, writes, deletes, exports and imports keys and values
// of the registry of the platform root named by $PLATFORM_ROOT.
//
// Exit codes: 0 done, 1 a registry call or a file failed, 2 bad usage.
#include "regfile.h"

#include <tools/files.h>
#include <tools/numbers.h>

#include <platform/boundary.h>
#include <platform/registry.h>

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char* const kGeneralUsage =
    "usage: regtool COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  list KEY                     the subkeys and values of KEY\n"
    "  get KEY NAME                 the data of one value\n"
    "  set KEY NAME TYPE DATA...    set a value, creating KEY if needed\n"
    "  delete KEY NAME              delete a value\n"
    "  delete --tree KEY            delete KEY and everything below it\n"
    "  export KEY [FILE]            write KEY and everything below it as REGEDIT4 text\n"
    "  import FILE                  apply a REGEDIT4 file (\"-\" reads standard input)\n"
    "\n"
    "KEY is HKLM\\..., HKCU\\..., HKCR\\... or HKEY_LOCAL_MACHINE\\..., HKEY_CURRENT_USER\\...,\n"
    "HKEY_CLASSES_ROOT\\...; quote it for the shell. NAME \"\" is the default value.\n"
    "The registry is the one of the platform root named by $PLATFORM_ROOT.\n"
    "regtool COMMAND --help shows the help of one command.\n";

struct Command {
    const char* name;
    const char* usage;
    int (*run)(const std::vector<std::string>& args);
};

// ---- errors ----

const char* Reason(LSTATUS code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
        return "no such key or value";
    case ERROR_ACCESS_DENIED:
        return "access denied";
    case ERROR_INVALID_HANDLE:
        return "invalid handle";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return "out of memory";
    case ERROR_NOT_SUPPORTED:
        return "not supported";
    case ERROR_INVALID_PARAMETER:
        return "invalid parameter (a key name longer than 255 characters?)";
    case ERROR_DISK_FULL:
        return "disk full";
    case ERROR_BAD_PATHNAME:
        return "bad key path (empty segment or leading backslash)";
    case ERROR_MORE_DATA:
        return "more data is available";
    case ERROR_NO_MORE_ITEMS:
        return "no more items";
    case ERROR_NOACCESS:
        return "invalid data address";
    case ERROR_BADDB:
    case ERROR_REGISTRY_CORRUPT:
        return "the registry database is corrupt";
    case ERROR_REGISTRY_IO_FAILED:
        return "the registry database cannot be read or written";
    case ERROR_KEY_DELETED:
        return "the key was deleted";
    case ERROR_CHILD_MUST_BE_VOLATILE:
        return "a volatile key can only have volatile subkeys";
    default:
        return "unknown error";
    }
}

int Fail(const std::string& what, LSTATUS code) {
    std::cerr << "regtool: " << what << ": error " << code << " (" << Reason(code) << ")\n";
    return kFailed;
}

int Usage(const std::string& why, const char* usage) {
    std::cerr << "regtool: " << why << "\n" << usage;
    return kUsage;
}

// ---- keys ----

struct KeyName {
    HKEY root = nullptr;
    std::string root_name; // the long form
    std::string path;      // below the root, "" for the root itself
    std::string Full() const { return path.empty() ? root_name : root_name + "\\" + path; }
};

bool EqualsNoCase(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

bool ParseKey(const std::string& text, KeyName* out) {
    size_t slash = text.find('\\');
    std::string root = text.substr(0, slash);
    out->path = slash == std::string::npos ? "" : text.substr(slash + 1);
    while (!out->path.empty() && out->path.back() == '\\')
        out->path.pop_back();
    if (EqualsNoCase(root, "HKLM") || EqualsNoCase(root, "HKEY_LOCAL_MACHINE")) {
        out->root = HKEY_LOCAL_MACHINE;
        out->root_name = "HKEY_LOCAL_MACHINE";
    } else if (EqualsNoCase(root, "HKCU") || EqualsNoCase(root, "HKEY_CURRENT_USER")) {
        out->root = HKEY_CURRENT_USER;
        out->root_name = "HKEY_CURRENT_USER";
    } else if (EqualsNoCase(root, "HKCR") || EqualsNoCase(root, "HKEY_CLASSES_ROOT")) {
        out->root = HKEY_CLASSES_ROOT;
        out->root_name = "HKEY_CLASSES_ROOT";
    } else {
        return false;
    }
    return true;
}

const char* TypeName(DWORD type) {
    switch (type) {
    case REG_NONE:
        return "REG_NONE";
    case REG_SZ:
        return "REG_SZ";
    case REG_EXPAND_SZ:
        return "REG_EXPAND_SZ";
    case REG_BINARY:
        return "REG_BINARY";
    case REG_DWORD:
        return "REG_DWORD";
    case REG_DWORD_BIG_ENDIAN:
        return "REG_DWORD_BIG_ENDIAN";
    case REG_LINK:
        return "REG_LINK";
    case REG_MULTI_SZ:
        return "REG_MULTI_SZ";
    case REG_QWORD:
        return "REG_QWORD";
    default:
        return "REG_UNKNOWN";
    }
}

std::vector<std::string> SplitMulti(const std::vector<BYTE>& data) {
    std::vector<std::string> strings;
    std::string current;
    for (BYTE byte : data) {
        if (byte != 0) {
            current += char(byte);
            continue;
        }
        if (current.empty())
            break; // the empty string that ends the list
        strings.push_back(current);
        current.clear();
    }
    if (!current.empty())
        strings.push_back(current);
    return strings;
}

std::string Hex(const std::vector<BYTE>& data) {
    std::string text;
    char byte[4];
    for (size_t i = 0; i < data.size(); ++i) {
        snprintf(byte, sizeof byte, i ? " %02x" : "%02x", data[i]);
        text += byte;
    }
    return text;
}

// The data in a readable form; lines separated by separator.
std::string Readable(DWORD type, const std::vector<BYTE>& data, const char* separator) {
    char number[64];
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        std::string text(data.begin(), data.end());
        return text.substr(0, text.find('\0'));
    }
    case REG_MULTI_SZ: {
        std::string text;
        for (const std::string& item : SplitMulti(data))
            text += (text.empty() ? "" : separator) + item;
        return text;
    }
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN:
        if (data.size() == 4) {
            unsigned value = type == REG_DWORD
                                 ? unsigned(data[0]) | unsigned(data[1]) << 8 |
                                       unsigned(data[2]) << 16 | unsigned(data[3]) << 24
                                 : unsigned(data[3]) | unsigned(data[2]) << 8 |
                                       unsigned(data[1]) << 16 | unsigned(data[0]) << 24;
            snprintf(number, sizeof number, "%u (0x%08x)", value, value);
            return number;
        }
        break;
    case REG_QWORD:
        if (data.size() == 8) {
            unsigned long long value = 0;
            for (int i = 7; i >= 0; --i)
                value = value << 8 | data[size_t(i)];
            snprintf(number, sizeof number, "%llu (0x%016llx)", value, value);
            return number;
        }
        break;
    default:
        break;
    }
    return Hex(data);
}

struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Every value of an open key, in the registry's order.
LSTATUS ReadValues(HKEY key, std::vector<Value>* out) {
    out->clear();
    for (DWORD index = 0;; ++index) {
        DWORD max_name = 0, max_data = 0;
        LSTATUS status = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, &max_name, &max_data, nullptr, nullptr);
        if (status != ERROR_SUCCESS)
            return status;
        Value value;
        std::string name(max_name + 1, '\0');
        value.data.resize(max_data);
        DWORD name_size = DWORD(name.size()), data_size = DWORD(value.data.size());
        status = RegEnumValueA(key, index, name.data(), &name_size, nullptr, &value.type,
                               value.data.data(), &data_size);
        if (status == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (status == ERROR_MORE_DATA) { // it grew meanwhile: ask again
            --index;
            continue;
        }
        if (status != ERROR_SUCCESS)
            return status;
        name.resize(name_size);
        value.name = name;
        value.data.resize(data_size);
        out->push_back(std::move(value));
    }
}

LSTATUS ReadSubkeys(HKEY key, std::vector<std::string>* out) {
    out->clear();
    for (DWORD index = 0;; ++index) {
        char name[REG_MAX_KEY_NAME_LENGTH + 1];
        DWORD size = sizeof name;
        LSTATUS status = RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (status != ERROR_SUCCESS)
            return status;
        out->emplace_back(name, size);
    }
}

// Only the first argument asks for help, so that "-h" can still be data.
bool WantsHelp(const std::vector<std::string>& args) {
    return !args.empty() && (args[0] == "--help" || args[0] == "-h");
}

// ---- commands ----

const char* const kListUsage = "usage: regtool list KEY\n"
                               "Prints the subkeys of KEY (ending in \\), then its values as\n"
                               "NAME  TYPE  DATA, the default value as (Default).\n";

int List(const std::vector<std::string>& args) {
    KeyName name;
    if (args.size() != 1)
        return Usage("list takes one KEY", kListUsage);
    if (!ParseKey(args[0], &name))
        return Usage("unknown root in " + args[0], kListUsage);
    platform::UniqueKey key;
    if (LSTATUS status = RegOpenKeyExA(name.root, name.path.c_str(), 0, KEY_READ, key.out()))
        return Fail("cannot open " + name.Full(), status);
    std::vector<std::string> subkeys;
    std::vector<Value> values;
    if (LSTATUS status = ReadSubkeys(key.get(), &subkeys))
        return Fail("cannot list the subkeys of " + name.Full(), status);
    if (LSTATUS status = ReadValues(key.get(), &values))
        return Fail("cannot list the values of " + name.Full(), status);
    for (const std::string& subkey : subkeys)
        std::cout << subkey << "\\\n";
    for (const Value& value : values)
        std::cout << (value.name.empty() ? "(Default)" : value.name) << "  " << TypeName(value.type)
                  << "  " << Readable(value.type, value.data, "\\0") << "\n";
    return kOk;
}

const char* const kGetUsage =
    "usage: regtool get KEY NAME\n"
    "Prints the data of one value: strings as text, multi-strings one per line,\n"
    "DWORD and QWORD values in decimal and hex, anything else as hex bytes.\n"
    "NAME \"\" is the default value.\n";

int Get(const std::vector<std::string>& args) {
    KeyName name;
    if (args.size() != 2)
        return Usage("get takes KEY and NAME", kGetUsage);
    if (!ParseKey(args[0], &name))
        return Usage("unknown root in " + args[0], kGetUsage);
    platform::UniqueKey key;
    if (LSTATUS status = RegOpenKeyExA(name.root, name.path.c_str(), 0, KEY_QUERY_VALUE, key.out()))
        return Fail("cannot open " + name.Full(), status);
    Value value;
    for (;;) {
        DWORD size = DWORD(value.data.size());
        LSTATUS status = RegQueryValueExA(key.get(), args[1].c_str(), nullptr, &value.type,
                                          value.data.empty() ? nullptr : value.data.data(), &size);
        if (status == ERROR_SUCCESS && (size <= value.data.size() || size == 0)) {
            value.data.resize(size);
            break;
        }
        if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA)
            return Fail("cannot read " + name.Full() + " \"" + args[1] + "\"", status);
        value.data.resize(size);
    }
    std::cout << Readable(value.type, value.data, "\n") << "\n";
    return kOk;
}

const char* const kSetUsage =
    "usage: regtool set KEY NAME TYPE DATA...\n"
    "TYPE and DATA:\n"
    "  sz TEXT            a string\n"
    "  expand_sz TEXT     a string with %VARIABLES%\n"
    "  multi_sz TEXT...   several strings (none of them empty)\n"
    "  dword NUMBER       decimal, or hex with 0x\n"
    "  binary HEX...      bytes as hex digits, optionally separated by spaces, commas or colons\n"
    "Strings are stored with their terminating NUL. KEY is created if missing.\n";

bool ParseDword(const std::string& text, DWORD* out) {
    std::optional<unsigned long long> value = tools::ParseNumber(text, 0, 0xFFFFFFFFull);
    if (value)
        *out = DWORD(*value);
    return value.has_value();
}

bool ParseHexBytes(const std::vector<std::string>& args, size_t first, std::vector<BYTE>* out) {
    std::string digits;
    for (size_t i = first; i < args.size(); ++i)
        for (char c : args[i]) {
            if (c == ' ' || c == ',' || c == ':')
                continue;
            if (!isxdigit((unsigned char)c))
                return false;
            digits += c;
        }
    if (digits.size() % 2)
        return false;
    for (size_t i = 0; i < digits.size(); i += 2)
        out->push_back(BYTE(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return true;
}

int Set(const std::vector<std::string>& args) {
    KeyName name;
    if (args.size() < 3)
        return Usage("set takes KEY, NAME, TYPE and DATA", kSetUsage);
    if (!ParseKey(args[0], &name))
        return Usage("unknown root in " + args[0], kSetUsage);
    const std::string& type_name = args[2];
    const size_t data_args = args.size() - 3;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    if (type_name == "sz" || type_name == "expand_sz") {
        if (data_args != 1)
            return Usage(type_name + " takes one string", kSetUsage);
        type = type_name == "sz" ? REG_SZ : REG_EXPAND_SZ;
        data.assign(args[3].begin(), args[3].end());
        data.push_back(0);
    } else if (type_name == "multi_sz") {
        type = REG_MULTI_SZ;
        for (size_t i = 3; i < args.size(); ++i) {
            if (args[i].empty())
                return Usage("multi_sz strings cannot be empty", kSetUsage);
            data.insert(data.end(), args[i].begin(), args[i].end());
            data.push_back(0);
        }
        data.push_back(0);
    } else if (type_name == "dword") {
        DWORD value = 0;
        if (data_args != 1 || !ParseDword(args[3], &value))
            return Usage("dword takes one number from 0 to 4294967295 (or 0x0 to 0xffffffff)",
                         kSetUsage);
        type = REG_DWORD;
        data = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
    } else if (type_name == "binary") {
        type = REG_BINARY;
        if (!ParseHexBytes(args, 3, &data))
            return Usage("binary takes pairs of hex digits", kSetUsage);
    } else {
        return Usage("unknown type " + type_name, kSetUsage);
    }
    platform::UniqueKey key;
    if (LSTATUS status = RegCreateKeyExA(name.root, name.path.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                         nullptr, key.out(), nullptr))
        return Fail("cannot create " + name.Full(), status);
    if (LSTATUS status =
            RegSetValueExA(key.get(), args[1].c_str(), 0, type, data.data(), DWORD(data.size())))
        return Fail("cannot set " + name.Full() + " \"" + args[1] + "\"", status);
    return kOk;
}

const char* const kDeleteUsage = "usage: regtool delete KEY NAME\n"
                                 "       regtool delete --tree KEY\n"
                                 "Deletes one value, or a key with all its subkeys and values.\n";

int Delete(const std::vector<std::string>& args) {
    KeyName name;
    if (args.size() == 2 && args[0] == "--tree") {
        if (!ParseKey(args[1], &name))
            return Usage("unknown root in " + args[1], kDeleteUsage);
        if (name.path.empty())
            return Usage("will not delete a whole root", kDeleteUsage);
        if (LSTATUS status = RegDeleteTreeA(name.root, name.path.c_str()))
            return Fail("cannot delete " + name.Full(), status);
        return kOk;
    }
    if (args.size() != 2 || args[0].rfind("--", 0) == 0)
        return Usage("delete takes KEY and NAME, or --tree and KEY", kDeleteUsage);
    if (!ParseKey(args[0], &name))
        return Usage("unknown root in " + args[0], kDeleteUsage);
    platform::UniqueKey key;
    if (LSTATUS status = RegOpenKeyExA(name.root, name.path.c_str(), 0, KEY_SET_VALUE, key.out()))
        return Fail("cannot open " + name.Full(), status);
    if (LSTATUS status = RegDeleteValueA(key.get(), args[1].c_str()))
        return Fail("cannot delete " + name.Full() + " \"" + args[1] + "\"", status);
    return kOk;
}

LSTATUS ExportKey(HKEY key, const std::string& full, std::string* out) {
    std::vector<Value> values;
    std::vector<std::string> subkeys;
    if (LSTATUS status = ReadValues(key, &values))
        return status;
    if (LSTATUS status = ReadSubkeys(key, &subkeys))
        return status;
    *out += "[" + full + "]\n";
    for (const Value& value : values)
        *out += regtool::FormatValue(value.name, value.type, value.data);
    *out += "\n";
    for (const std::string& subkey : subkeys) {
        platform::UniqueKey child;
        if (LSTATUS status = RegOpenKeyExA(key, subkey.c_str(), 0, KEY_READ, child.out()))
            return status;
        if (LSTATUS status = ExportKey(child.get(), full + "\\" + subkey, out))
            return status;
    }
    return ERROR_SUCCESS;
}

const char* const kExportUsage =
    "usage: regtool export KEY [FILE]\n"
    "Writes KEY, its values and everything below it in the REGEDIT4 format, to\n"
    "FILE or to standard output.\n";

int Export(const std::vector<std::string>& args) {
    KeyName name;
    if (args.empty() || args.size() > 2)
        return Usage("export takes KEY and an optional FILE", kExportUsage);
    if (!ParseKey(args[0], &name))
        return Usage("unknown root in " + args[0], kExportUsage);
    platform::UniqueKey key;
    if (LSTATUS status = RegOpenKeyExA(name.root, name.path.c_str(), 0, KEY_READ, key.out()))
        return Fail("cannot open " + name.Full(), status);
    std::string text = std::string(regtool::kRegFileHeader) + "\n\n";
    if (LSTATUS status = ExportKey(key.get(), name.Full(), &text))
        return Fail("cannot export " + name.Full(), status);
    if (args.size() == 1 || args[1] == "-") {
        std::cout << text << std::flush;
        if (!std::cout) {
            std::cerr << "regtool: cannot write the standard output: " << strerror(errno) << "\n";
            return kFailed;
        }
        return kOk;
    }
    tools::OutputFile file;
    std::string why;
    if (!file.Create(args[1], &why) || !file.Write(text.data(), text.size(), &why) ||
        !file.Close(&why)) {
        std::cerr << "regtool: " << why << "\n";
        return kFailed;
    }
    return kOk;
}

const char* const kImportUsage =
    "usage: regtool import FILE\n"
    "Applies a REGEDIT4 file (\"-\" reads standard input): [KEY] creates a key,\n"
    "[-KEY] deletes a key and everything below it, \"NAME\"=- deletes a value.\n"
    "The whole file is checked before anything is changed.\n";

int Import(const std::vector<std::string>& args) {
    if (args.size() != 1)
        return Usage("import takes one FILE", kImportUsage);
    std::string text;
    if (args[0] == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), {});
        if (std::cin.bad()) {
            std::cerr << "regtool: cannot read the standard input\n";
            return kFailed;
        }
    } else if (std::string why; !tools::ReadWholeFile(args[0], &text, &why)) {
        std::cerr << "regtool: " << why << "\n";
        return kFailed;
    }
    regtool::RegFile parsed = regtool::ParseRegFile(text);
    if (!parsed.error.empty()) {
        std::cerr << "regtool: " << args[0] << ": " << parsed.error << "\n";
        return kFailed;
    }
    std::vector<KeyName> names(parsed.keys.size());
    for (size_t i = 0; i < parsed.keys.size(); ++i)
        if (!ParseKey(parsed.keys[i].path, &names[i]) || names[i].path.empty()) {
            std::cerr << "regtool: " << args[0] << ": line " << parsed.keys[i].line
                      << ": not a key below HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER or "
                         "HKEY_CLASSES_ROOT: "
                      << parsed.keys[i].path << "\n";
            return kFailed;
        }
    for (size_t i = 0; i < parsed.keys.size(); ++i) {
        const regtool::RegKeyBlock& block = parsed.keys[i];
        const KeyName& name = names[i];
        if (block.remove) {
            LSTATUS status = RegDeleteTreeA(name.root, name.path.c_str());
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
                return Fail("cannot delete " + name.Full(), status);
            continue;
        }
        platform::UniqueKey key;
        if (LSTATUS status = RegCreateKeyExA(name.root, name.path.c_str(), 0, nullptr, 0,
                                             KEY_SET_VALUE, nullptr, key.out(), nullptr))
            return Fail("cannot create " + name.Full(), status);
        for (const regtool::RegValue& value : block.values) {
            if (value.remove) {
                LSTATUS status = RegDeleteValueA(key.get(), value.name.c_str());
                if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
                    return Fail("cannot delete " + name.Full() + " \"" + value.name + "\"", status);
                continue;
            }
            if (LSTATUS status = RegSetValueExA(key.get(), value.name.c_str(), 0, value.type,
                                                value.data.data(), DWORD(value.data.size())))
                return Fail("cannot set " + name.Full() + " \"" + value.name + "\"", status);
        }
    }
    return kOk;
}

const Command kCommands[] = {
    {"list", kListUsage, List},       {"get", kGetUsage, Get},
    {"set", kSetUsage, Set},          {"delete", kDeleteUsage, Delete},
    {"export", kExportUsage, Export}, {"import", kImportUsage, Import},
};

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage("no command given", kGeneralUsage);
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << kGeneralUsage;
        return kOk;
    }
    for (const Command& command : kCommands) {
        if (args[0] != command.name)
            continue;
        std::vector<std::string> rest(args.begin() + 1, args.end());
        if (WantsHelp(rest)) {
            std::cout << command.usage;
            return kOk;
        }
        return command.run(rest);
    }
    return Usage("unknown command " + args[0], kGeneralUsage);
}
