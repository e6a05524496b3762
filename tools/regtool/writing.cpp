// The commands that change the registry: set, delete, import.
#include "commands.h"
#include "errors.h"
#include "keys.h"
#include "regfile.h"
#include "value_data.h"

#include <tools/files.h>

#include <platform/boundary.h>

#include <iostream>
#include <iterator>

namespace regtool {

// The data is built and checked in full before the key is created, so a usage error leaves the
// registry as it was.
int Set(const std::vector<std::string>& args) {
    tools::CommandLine cli(
        "regtool", {"set KEY NAME TYPE DATA..."},
        "TYPE and DATA:\n"
        "  sz TEXT            a string\n"
        "  expand_sz TEXT     a string with %VARIABLES%\n"
        "  multi_sz TEXT...   several strings (none of them empty)\n"
        "  dword NUMBER       decimal, or hex with 0x\n"
        "  binary HEX...      bytes as hex digits, optionally separated by spaces, commas or "
        "colons\n"
        "Strings are stored with their terminating NUL. KEY is created if missing.");
    std::vector<std::string> operands;
    if (std::optional<int> done = ReadOperands(cli, args, &operands))
        return *done;
    KeyName name;
    // Only KEY, NAME and TYPE are demanded here. How many DATA words are allowed depends on the
    // type, so each branch below checks its own.
    if (operands.size() < 3)
        return cli.Usage("set takes KEY, NAME, TYPE and DATA");
    if (std::optional<int> done = NameKey(cli, operands[0], &name))
        return *done;
    const std::string& typeName = operands[2];
    const size_t dataArgs = operands.size() - 3;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    if (typeName == "sz" || typeName == "expand_sz") {
        if (dataArgs != 1)
            return cli.Usage(typeName + " takes one string");
        type = typeName == "sz" ? REG_SZ : REG_EXPAND_SZ;
        data.assign(operands[3].begin(), operands[3].end());
        // RegSetValueExA stores exactly the bytes it is given, so the NUL has to be part of the
        // data: "ab" is stored as 61 62 00.
        data.push_back(0);
    } else if (typeName == "multi_sz") {
        type = REG_MULTI_SZ;
        for (size_t i = 3; i < operands.size(); ++i) {
            // An empty string would look like the end of the list and hide the strings after it.
            if (operands[i].empty())
                return cli.Usage("multi_sz strings cannot be empty");
            data.insert(data.end(), operands[i].begin(), operands[i].end());
            data.push_back(0);
        }
        // This extra NUL ends the list: the strings a and b are stored as 61 00 62 00 00. With no
        // strings, it is the only byte.
        data.push_back(0);
    } else if (typeName == "dword") {
        DWORD value = 0;
        if (dataArgs != 1 || !ParseDword(operands[3], &value))
            return cli.Usage("dword takes one number from 0 to 4294967295 (or 0x0 to 0xffffffff)");
        type = REG_DWORD;
        // Lowest byte first: 258 is 0x102 and is stored as 02 01 00 00.
        data = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
    } else if (typeName == "binary") {
        type = REG_BINARY;
        // With no DATA words this succeeds and leaves the data empty, so a binary value of zero
        // bytes can be set.
        if (!ParseHexBytes(operands, 3, &data))
            return cli.Usage("binary takes pairs of hex digits");
    } else {
        return cli.Usage("unknown type " + typeName);
    }
    platform::UniqueKey key;
    // Opens the key if it exists and otherwise creates it with any missing parents. Success is 0,
    // so the branch is taken only on failure. If setting the value fails afterwards, a key created
    // here stays.
    if (LSTATUS status = RegCreateKeyExA(name.root, name.path.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                         nullptr, key.out(), nullptr))
        return Fail("cannot create " + name.Full(), status);
    if (LSTATUS status = RegSetValueExA(key.get(), operands[1].c_str(), 0, type, data.data(),
                                        DWORD(data.size())))
        return Fail("cannot set " + name.Full() + " \"" + operands[1] + "\"", status);
    return tools::kOk;
}

// Removing a whole key needs the explicit flag. Without it exactly two operands are required, so
// leaving out NAME is a usage error and does not delete the key.
int Delete(const std::vector<std::string>& args) {
    tools::CommandLine cli("regtool", {"delete KEY NAME", "delete --tree KEY"},
                           "Deletes one value, or a key with all its subkeys and values.");
    bool tree = false;
    cli.Flag("--tree", &tree, "delete KEY and everything below it");
    std::vector<std::string> operands;
    if (std::optional<int> done = ReadOperands(cli, args, &operands))
        return *done;
    KeyName name;
    if (tree) {
        if (operands.size() != 1)
            return cli.Usage("delete --tree takes one KEY");
        if (std::optional<int> done = NameKey(cli, operands[0], &name))
            return *done;
        // An empty path stands for the root itself, and a tree delete there would be aimed at
        // everything below it.
        if (name.path.empty())
            return cli.Usage("will not delete a whole root");
        // A key that does not exist is an error here, whereas Import accepts it.
        if (LSTATUS status = RegDeleteTreeA(name.root, name.path.c_str()))
            return Fail("cannot delete " + name.Full(), status);
        return tools::kOk;
    }
    if (operands.size() != 2)
        return cli.Usage("delete takes KEY and NAME, or --tree and KEY");
    platform::UniqueKey key;
    if (std::optional<int> done = OpenKey(cli, operands[0], KEY_SET_VALUE, &name, &key))
        return *done;
    // A missing value is reported as a failure too, so the exit status tells whether something was
    // deleted.
    if (LSTATUS status = RegDeleteValueA(key.get(), operands[1].c_str()))
        return Fail("cannot delete " + name.Full() + " \"" + operands[1] + "\"", status);
    return tools::kOk;
}

// The largest registry file import reads: far above any real export (a whole
// root's registry is a few hundred KiB).
constexpr size_t kImportLimit = size_t(64) << 20;

int Import(const std::vector<std::string>& args) {
    tools::CommandLine cli(
        "regtool", {"import FILE"},
        "Applies a REGEDIT4 file (\"-\" reads standard input): [KEY] creates a "
        "key,\n"
        "[-KEY] deletes a key and everything below it, \"NAME\"=- deletes a "
        "value.\n"
        "The whole file (at most 64 MiB) is checked before anything is changed.");
    std::vector<std::string> operands;
    if (std::optional<int> done = ReadOperands(cli, args, &operands))
        return *done;
    if (operands.size() != 1)
        return cli.Usage("import takes one FILE");
    const std::string& file = operands[0];
    std::string text;
    if (file == "-") {
        // Read whole, so bounded: an endless input must not fill the memory.
        char chunk[65536];
        while (text.size() <= kImportLimit && std::cin.read(chunk, sizeof chunk).gcount() > 0)
            text.append(chunk, size_t(std::cin.gcount()));
        if (std::cin.bad())
            return cli.Fail("cannot read the standard input");
    } else if (std::string why; !tools::ReadWholeFile(file, &text, &why)) {
        return cli.Fail(why);
    }
    if (text.size() > kImportLimit)
        return cli.Fail((file == "-" ? std::string("the standard input") : file) +
                        " is longer than " + std::to_string(kImportLimit >> 20) +
                        " MiB, more than any registry file (nothing was changed)");
    RegFile parsed = ParseRegFile(text);
    if (!parsed.error.empty())
        return cli.Fail(file + ": " + parsed.error);
    std::vector<KeyName> names(parsed.keys.size());
    for (size_t i = 0; i < parsed.keys.size(); ++i)
        if (!ParseKey(parsed.keys[i].path, &names[i]) || names[i].path.empty())
            return cli.Fail(file + ": line " + std::to_string(parsed.keys[i].line) +
                            ": not a key below HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER or "
                            "HKEY_CLASSES_ROOT: " +
                            parsed.keys[i].path);
    for (size_t i = 0; i < parsed.keys.size(); ++i) {
        const RegKeyBlock& block = parsed.keys[i];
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
        for (const RegValue& value : block.values) {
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
    return tools::kOk;
}

} // namespace regtool
