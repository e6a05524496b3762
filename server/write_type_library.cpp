// Build step: writes TOLVANELib in the platform's text form, the file the
// module then carries as resource "TYPELIB" 1.
#include "type_library.h"

#include <cstdio>
#include <cstring>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(argc == 2 ? stdout : stderr,
                     "usage: write_type_library FILE\n"
                     "Writes the server's type library TOLVANELib into FILE.\n");
        return argc == 2 ? 0 : 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << platform::typelib::WriteText(tolvane::TypeLibrary());
    out.close();
    if (!out) {
        std::fprintf(stderr, "write_type_library: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
