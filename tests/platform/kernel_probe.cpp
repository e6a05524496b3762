// A child process for kernel tests: answers one question about its root.
//   kernel_probe event-exists NAME   exit 0 if the event can be opened, 1 if not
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
    fprintf(stderr, "usage: kernel_probe event-exists NAME\n");
    return 2;
}
