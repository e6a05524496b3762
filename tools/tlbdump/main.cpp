// tlbdump: prints a type library, registered or carried by a module or
// file, as interface text.
#include "type_library_text.h"

#include <platform/win32.h>
#include <tools/command_line.h>
#include <tools/devices.h>
#include <tools/hresult_text.h>

#include <cstdio>
#include <string>

namespace {

// Widens byte by byte without a code page, so it is right only for ASCII. That is enough for an
// identity, which is made of hex digits, hyphens and braces. The cast keeps bytes above 0x7f from
// being sign-extended.
std::u16string Wide(const char* text) {
    std::u16string wide;
    for (const char* c = text; *c; ++c)
        wide += char16_t(static_cast<unsigned char>(*c));
    return wide;
}

} // namespace

int main(int argc, char** argv) {
    tools::CommandLine cli(
        "tlbdump", {"MODULE|FILE", "--registered {LIBID} [MAJOR.MINOR]"},
        "Prints a type library as interface text: its interfaces with DISPIDs,\n"
        "members, argument names, types, defaults and help strings, its events\n"
        "and its classes. MODULE is a path or a module name found in the system\n"
        "directory (its resource TYPELIB 1); --registered looks the library up\n"
        "by its identity among the registered ones (version 1.0 unless given).\n"
        "Exit status 0 on success, 1 when the library cannot be loaded, 2 for\n"
        "bad usage.");
    GUID libid{};
    std::string registered;
    cli.Checked(
        "--registered {LIBID}",
        [&](const std::string& text) {
            registered = text;
            return SUCCEEDED(CLSIDFromString(Wide(text.c_str()).c_str(), &libid));
        },
        "the registered library of this identity", "a library identity in braces");
    std::vector<std::string> operands;
    cli.Operands(&operands);
    if (std::optional<int> done = cli.Parse(argc, argv))
        return *done;
    ITypeLib* library = nullptr;
    HRESULT hr = S_OK;
    std::string what;
    if (cli.Given("--registered")) {
        unsigned major = 1, minor = 0;
        char tail = 0;
        if (operands.size() > 1)
            return cli.Usage("--registered takes {LIBID} and at most a version");
        if (operands.size() == 1 &&
            std::sscanf(operands[0].c_str(), "%u.%u%c", &major, &minor, &tail) != 2)
            return cli.Usage("the version is MAJOR.MINOR, not \"" + operands[0] + "\"");
        what = registered + " " + std::to_string(major) + "." + std::to_string(minor);
        hr = LoadRegTypeLib(libid, WORD(major), WORD(minor), LOCALE_NEUTRAL, &library);
    } else if (operands.size() == 1) {
        what = operands[0];
        int count = MultiByteToWideChar(CP_ACP, 0, what.c_str(), -1, nullptr, 0);
        std::u16string path(size_t(count), u'\0');
        MultiByteToWideChar(CP_ACP, 0, what.c_str(), -1, path.data(), count);
        hr = LoadTypeLib(path.c_str(), &library);
    } else {
        return cli.Usage(operands.empty() ? "which type library?" : "one type library at a time");
    }
    if (FAILED(hr)) {
        // A registry that cannot be read has no registered library either.
        if (std::string why; cli.Given("--registered") && !tools::RegistryReadable(&why))
            return cli.Fail(why);
        return cli.Fail("cannot load the type library of " + what + ": " + tools::HresultText(hr));
    }
    std::fputs(DescribeTypeLibrary(library).c_str(), stdout);
    library->Release();
    return tools::kOk;
}
