// tlbdump: prints a type library, registered or carried by a module or
// file, as interface text.
#include "hresult_text.h"
#include "type_library_text.h"

#include <platform/win32.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void Usage(FILE* out) {
    std::fprintf(out, "usage: tlbdump MODULE|FILE\n"
                      "       tlbdump --registered {LIBID} [MAJOR.MINOR]\n"
                      "Prints a type library as interface text: its interfaces with DISPIDs,\n"
                      "members, argument names, types, defaults and help strings, its events\n"
                      "and its classes. MODULE is a path or a module name found in the system\n"
                      "directory (its resource TYPELIB 1); --registered looks the library up\n"
                      "by its identity among the registered ones (version 1.0 unless given).\n"
                      "Exit status 0 on success, 1 when the library cannot be loaded, 2 for\n"
                      "bad usage.\n");
}

std::u16string Wide(const char* text) {
    std::u16string wide;
    for (const char* c = text; *c; ++c)
        wide += char16_t(static_cast<unsigned char>(*c));
    return wide;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        Usage(stdout);
        return 0;
    }
    ITypeLib* library = nullptr;
    HRESULT hr = S_OK;
    std::string what;
    if (argc >= 3 && argc <= 4 && !std::strcmp(argv[1], "--registered")) {
        GUID libid{};
        unsigned major = 1, minor = 0;
        char tail = 0;
        std::u16string text = Wide(argv[2]);
        if (FAILED(CLSIDFromString(text.c_str(), &libid)) ||
            (argc == 4 && std::sscanf(argv[3], "%u.%u%c", &major, &minor, &tail) != 2)) {
            std::fprintf(stderr, "tlbdump: expected {LIBID} and MAJOR.MINOR\n");
            Usage(stderr);
            return 2;
        }
        what = std::string(argv[2]) + " " + std::to_string(major) + "." + std::to_string(minor);
        hr = LoadRegTypeLib(libid, WORD(major), WORD(minor), LOCALE_NEUTRAL, &library);
    } else if (argc == 2 && argv[1][0] != '-') {
        what = argv[1];
        int count = MultiByteToWideChar(CP_ACP, 0, argv[1], -1, nullptr, 0);
        std::u16string path(size_t(count), u'\0');
        MultiByteToWideChar(CP_ACP, 0, argv[1], -1, path.data(), count);
        hr = LoadTypeLib(path.c_str(), &library);
    } else {
        Usage(stderr);
        return 2;
    }
    if (FAILED(hr)) {
        std::fprintf(stderr, "tlbdump: cannot load the type library of %s: %s\n", what.c_str(),
                     HresultText(hr).c_str());
        return 1;
    }
    std::fputs(DescribeTypeLibrary(library).c_str(), stdout);
    library->Release();
    return 0;
}
