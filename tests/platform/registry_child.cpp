// A process for the registry's cross-process tests, working in the root that
// $PLATFORM_ROOT names. count and probe print "objects=<folder>" first, so
// that a test can remove the named-object folder of a root it made.
//   open [GO]    waits until the file GO exists (so that many children start
//                together), reads the seed and writes one value of its own
//                under HKCU\Software\Race; exit 0 when both worked
//   count        prints "drivers32=<values> race=<subkeys> mixer1=<code>"
//   probe        prints "open=<code> create=<code>" for a read and a write
#include <platform/registry.h>
#include <platform/root.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* const kDrivers32 = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";

int Open(const char* go) {
    for (int waited = 0; go && access(go, F_OK) != 0; ++waited) {
        if (waited > 30000) {
            fprintf(stderr, "no go after 30 s\n");
            return 1;
        }
        usleep(1000);
    }
    HKEY drivers = nullptr;
    LSTATUS status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDrivers32, 0, KEY_READ, &drivers);
    if (status != ERROR_SUCCESS) {
        fprintf(stderr, "open Drivers32: %d\n", int(status));
        return 1;
    }
    char driver[32] = {};
    DWORD size = sizeof driver;
    status = RegQueryValueExA(drivers, "wave1", nullptr, nullptr, (BYTE*)driver, &size);
    RegCloseKey(drivers);
    if (status != ERROR_SUCCESS || strcmp(driver, "wdmaud.drv") != 0) {
        fprintf(stderr, "query wave1: %d \"%s\"\n", int(status), driver);
        return 1;
    }
    std::string mine = "Software\\Race\\" + std::to_string(getpid());
    HKEY key = nullptr;
    status = RegCreateKeyExA(HKEY_CURRENT_USER, mine.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                             &key, nullptr);
    if (status == ERROR_SUCCESS) {
        DWORD pid = DWORD(getpid());
        status = RegSetValueExA(key, "pid", 0, REG_DWORD, (const BYTE*)&pid, sizeof pid);
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) {
        fprintf(stderr, "write own value: %d\n", int(status));
        return 1;
    }
    return 0;
}

DWORD CountOf(HKEY root, const char* path, bool subkeys) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return DWORD(-1);
    DWORD keys = 0, values = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &keys, nullptr, nullptr, &values, nullptr,
                     nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return subkeys ? keys : values;
}

void PrintObjects() {
    printf("objects=%s\n", platform::TheRoot().objects.c_str());
}

int Count() {
    PrintObjects();
    HKEY drivers = nullptr;
    LSTATUS mixer = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDrivers32, 0, KEY_READ, &drivers);
    if (mixer == ERROR_SUCCESS) {
        mixer = RegQueryValueExA(drivers, "mixer1", nullptr, nullptr, nullptr, nullptr);
        RegCloseKey(drivers);
    }
    printf("drivers32=%u race=%u mixer1=%d\n", CountOf(HKEY_LOCAL_MACHINE, kDrivers32, false),
           CountOf(HKEY_CURRENT_USER, "Software\\Race", true), int(mixer));
    return 0;
}

int Probe() {
    PrintObjects();
    HKEY key = nullptr;
    LSTATUS opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key);
    if (opened == ERROR_SUCCESS)
        RegCloseKey(key);
    LSTATUS created = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Probe", 0, nullptr, 0,
                                      KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (created == ERROR_SUCCESS)
        RegCloseKey(key);
    printf("open=%d create=%d\n", int(opened), int(created));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "open")
        return Open(argc > 2 ? argv[2] : nullptr);
    if (mode == "count")
        return Count();
    if (mode == "probe")
        return Probe();
    fprintf(stderr, "usage: registry_child open|count|probe\n");
    return 2;
}
