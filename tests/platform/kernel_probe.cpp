// A child process for kernel tests: answers one question about its root, or
// leaves something behind at its exit.
//   kernel_probe event-exists NAME   exit 0 if the event can be opened, 1 if not
//   kernel_probe hold-section NAME   makes a named section and a view, and exits holding them
//   kernel_probe objects             prints the root's objects folder
#include <platform/root.h>
#include <platform/win32.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "event-exists") == 0) {
        HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, argv[2]);
        if (event)
            return CloseHandle(event) ? 0 : 2;
        return GetLastError() == ERROR_FILE_NOT_FOUND ? 1 : 2;
    }
    if (argc == 3 && strcmp(argv[1], "hold-section") == 0) {
        HANDLE section =
            CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, argv[2]);
        // A view too: it keeps the object's file open until the process is gone.
        return section && MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 4096) ? 0 : 2;
    }
    if (argc == 2 && strcmp(argv[1], "objects") == 0) {
        const platform::Root& root = platform::TheRoot();
        printf("%s\n", root.ok ? root.objects.c_str() : "");
        return root.ok ? 0 : 1;
    }
    fprintf(stderr, "usage: kernel_probe event-exists NAME | hold-section NAME | objects\n");
    return 2;
}
