// A child process for the settings window tests: loads the driver library by
// name and shows its settings dialog, as DRV_CONFIGURE does, then prints what
// Configure answered: "configure <result>".
#include <platform/win32.h>

#include <cstdint>
#include <cstdio>

int main(int argc, char**) {
    if (argc != 1) {
        fprintf(stderr, "usage: configure_probe\n");
        return 2;
    }
    HMODULE driver = LoadLibraryA("Morlenk.DLL");
    auto configure =
        driver ? reinterpret_cast<int32_t (*)()>(GetProcAddress(driver, "Configure")) : nullptr;
    if (!configure)
        return 2;
    printf("configure %d\n", int(configure()));
    return 0;
}
