// The commands that read the registry: list, get, export.
#include "commands.h"
#include "errors.h"
#include "keys.h"
#include "regfile.h"
#include "value_data.h"

#include <tools/files.h>

#include <platform/boundary.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace regtool {
namespace {

// Appends the key's own block, then recurses into each subkey, so a parent precedes its children
// in the text. full is the path printed in brackets and grows by one segment per level:
// "HKEY_CURRENT_USER\A", then "HKEY_CURRENT_USER\A\B". On failure out keeps what was appended so
// far, so the caller must discard it.
LSTATUS ExportKey(HKEY key, const std::string& full, std::string* out) {
    std::vector<Value> values;
    std::vector<std::string> subkeys;
    if (LSTATUS status = ReadValues(key, &values))
        return status;
    if (LSTATUS status = ReadSubkeys(key, &subkeys))
        return status;
    *out += "[" + full + "]\n";
    for (const Value& value : values)
        *out += FormatValue(value.name, value.type, value.data);
    *out += "\n";
    for (const std::string& subkey : subkeys) {
        platform::UniqueKey child;
        // Opened relative to the parent's handle, which stays open during the recursion. A subkey
        // deleted since ReadSubkeys listed it fails here and ends the whole export.
        if (LSTATUS status = RegOpenKeyExA(key, subkey.c_str(), 0, KEY_READ, child.out()))
            return status;
        if (LSTATUS status = ExportKey(child.get(), full + "\\" + subkey, out))
            return status;
    }
    return ERROR_SUCCESS;
}

} // namespace

int List(const std::vector<std::string>& args) {
    tools::CommandLine cli("regtool", {"list KEY"},
                           "Prints the subkeys of KEY (ending in \\), then its values as\n"
                           "NAME  TYPE  DATA, the default value as (Default).");
    std::vector<std::string> operands;
    if (std::optional<int> done = ReadOperands(cli, args, &operands))
        return *done;
    KeyName name;
    if (operands.size() != 1)
        return cli.Usage("list takes one KEY");
    platform::UniqueKey key;
    if (std::optional<int> done = OpenKey(cli, operands[0], KEY_READ, &name, &key))
        return *done;
    std::vector<std::string> subkeys;
    std::vector<Value> values;
    // Both lists are complete before anything is printed, so a failed read leaves standard output
    // empty.
    if (LSTATUS status = ReadSubkeys(key.get(), &subkeys))
        return Fail("cannot list the subkeys of " + name.Full(), status);
    if (LSTATUS status = ReadValues(key.get(), &values))
        return Fail("cannot list the values of " + name.Full(), status);
    for (const std::string& subkey : subkeys)
        std::cout << subkey << "\\\n";
    // The separator is the two characters \0, not a null byte. Get passes a newline instead, which
    // here would spread a multi-string over several lines.
    for (const Value& value : values)
        std::cout << (value.name.empty() ? "(Default)" : value.name) << "  " << TypeName(value.type)
                  << "  " << Readable(value.type, value.data, "\\0") << "\n";
    return tools::kOk;
}

int Get(const std::vector<std::string>& args) {
    tools::CommandLine cli(
        "regtool", {"get KEY NAME"},
        "Prints the data of one value: strings as text, multi-strings one per line,\n"
        "DWORD and QWORD values in decimal and hex, anything else as hex bytes.\n"
        "NAME \"\" is the default value.");
    std::vector<std::string> operands;
    if (std::optional<int> done = ReadOperands(cli, args, &operands))
        return *done;
    KeyName name;
    if (operands.size() != 2)
        return cli.Usage("get takes KEY and NAME");
    platform::UniqueKey key;
    // Reading one value needs no right to enumerate subkeys, so less access is requested than in
    // List and Export.
    if (std::optional<int> done = OpenKey(cli, operands[0], KEY_QUERY_VALUE, &name, &key))
        return *done;
    Value value;
    // The first pass has no buffer and only learns the size. For 12 bytes it gets success with
    // size 12, which exceeds the empty buffer, so the buffer is resized and the second pass reads
    // the data. If the value has grown to 20 bytes by then, ERROR_MORE_DATA brings the new size
    // and a third pass follows.
    for (;;) {
        DWORD size = DWORD(value.data.size());
        LSTATUS status = RegQueryValueExA(key.get(), operands[1].c_str(), nullptr, &value.type,
                                          value.data.empty() ? nullptr : value.data.data(), &size);
        // An empty value is finished on the first pass, as there is nothing to fetch. The resize
        // below also trims the buffer if the value shrank between passes.
        if (status == ERROR_SUCCESS && (size <= value.data.size() || size == 0)) {
            value.data.resize(size);
            break;
        }
        if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA)
            return Fail("cannot read " + name.Full() + " \"" + operands[1] + "\"", status);
        value.data.resize(size);
    }
    std::cout << Readable(value.type, value.data, "\n") << "\n";
    return tools::kOk;
}

int Export(const std::vector<std::string>& args) {
    tools::CommandLine cli(
        "regtool", {"export KEY [FILE]"},
        "Writes KEY, its values and everything below it in the REGEDIT4 format, to\n"
        "FILE or to standard output.");
    std::vector<std::string> operands;
    if (std::optional<int> done = ReadOperands(cli, args, &operands))
        return *done;
    KeyName name;
    if (operands.empty() || operands.size() > 2)
        return cli.Usage("export takes KEY and an optional FILE");
    platform::UniqueKey key;
    if (std::optional<int> done = OpenKey(cli, operands[0], KEY_READ, &name, &key))
        return *done;
    std::string text = std::string(kRegFileHeader) + "\n\n";
    // The whole text is built in memory before the output is opened, so a key that cannot be read
    // leaves an existing FILE untouched.
    if (LSTATUS status = ExportKey(key.get(), name.Full(), &text))
        return Fail("cannot export " + name.Full(), status);
    if (operands.size() == 1 || operands[1] == "-") {
        // Flushing makes a write error show in the stream's state now, while the exit code can
        // still report it.
        std::cout << text << std::flush;
        if (!std::cout)
            return cli.Fail(std::string("cannot write the standard output: ") + strerror(errno));
        return tools::kOk;
    }
    tools::OutputFile file;
    std::string why;
    // The steps stop at the first failure, and why then holds that step's message. Close is
    // checked too, so success is returned only once the file has been closed without error.
    if (!file.Create(operands[1], &why) || !file.Write(text.data(), text.size(), &why) ||
        !file.Close(&why))
        return cli.Fail(why);
    return tools::kOk;
}

} // namespace regtool
