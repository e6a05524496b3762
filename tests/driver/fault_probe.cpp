// A child process for the fault report tests: loads the driver library by
// name, has the real driver behind it fault inside wodMessage once per
// argument, and tells each answer and that it went on.
//   fault_probe [thread:]read|write|overflow|chain-unreadable|chain-into-data|outside-modules ...
// "thread:" makes the fault on a thread of its own, as the card's callback
// thread would.
#include "faulty_driver.h"

#include <platform/win32.h>

#include <cstdio>
#include <cstring>
#include <thread>

using namespace faulty_driver;

int main(int argc, char** argv) {
    const struct {
        const char* name;
        FaultKind kind;
    } kinds[] = {{"read", kReadAtZero},
                 {"write", kWriteAt16},
                 {"overflow", kStackOverflow},
                 {"chain-unreadable", kChainUnreadable},
                 {"chain-into-data", kChainIntoData},
                 {"outside-modules", kOutsideModules}};
    if (argc < 2 || strcmp(argv[1], "--help") == 0) {
        fprintf(stderr, "usage: fault_probe [thread:]read|write|overflow|chain-unreadable|"
                        "chain-into-data|outside-modules ...\n");
        return 2;
    }
    HMODULE driver = LoadLibraryA("Morlenk.DLL");
    auto wod = reinterpret_cast<DRIVERMESSAGEPROC>(GetProcAddress(driver, "wodMessage"));
    if (!wod) {
        fprintf(stderr, "fault_probe: no driver (error %u)\n", GetLastError());
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const char* name = argv[i];
        bool onThread = strncmp(name, "thread:", 7) == 0;
        if (onThread)
            name += 7;
        const FaultKind* kind = nullptr;
        for (const auto& known : kinds)
            if (strcmp(name, known.name) == 0)
                kind = &known.kind;
        if (!kind) {
            fprintf(stderr, "fault_probe: unknown fault '%s'\n", argv[i]);
            return 2;
        }
        DWORD answer = 0;
        if (onThread)
            std::thread([&] { answer = wod(0, kMakeFault, 0, *kind, 0); }).join();
        else
            answer = wod(0, kMakeFault, 0, *kind, 0);
        printf("answer %u\n", answer);
    }
    printf("went on\n");
    return 0;
}
