// A child process for driver tests: loads the driver library by name, as a
// program of the system would, and tells by its exit code whether it stayed.
//   driver_probe   exit 0 when loaded, 1 when the load was refused, 2 otherwise
#include <platform/win32.h>

#include <cstdio>

int main(int argc, char**) {
    if (argc != 1) {
        fprintf(stderr, "usage: driver_probe\n");
        return 2;
    }
    if (LoadLibraryA("Morlenk.DLL"))
        return 0;
    return GetLastError() == ERROR_DLL_INIT_FAILED ? 1 : 2;
}
