// The demo: shows the platform at work in a fresh platform root of its own.
#include "steps.h"

#include <platform/root.h>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

void Usage(FILE* out) {
    fprintf(out, "usage: demo [--root DIR] [--keep]\n"
                 "Shows the platform at work in a fresh platform root: registry values\n"
                 "written and read, a signal passed between two processes, a tone played\n"
                 "into \"Virtual Device Playback\" and recorded by the demo as a host of the\n"
                 "automation server's VirtualDevSource, and a tone recorded from \"Virtual\n"
                 "Device Record\" while the demo hosts the record channel.\n"
                 "  --root DIR  use DIR as the root (made if missing) instead of a fresh one\n"
                 "  --keep      keep the fresh root afterwards and print where it is\n");
}

std::string SelfPath() {
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {};
    self[length] = '\0';
    return self;
}

} // namespace

int main(int argc, char** argv) {
    std::string root;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--child") == 0)
            return demo::RunChild();
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            Usage(stdout);
            return 0;
        }
        if (strcmp(argv[i], "--keep") == 0) {
            keep = true;
        } else if (strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
            root = argv[++i];
            keep = true;
            if (root.empty()) {
                fprintf(stderr, "demo: --root needs a folder\n");
                Usage(stderr);
                return 2;
            }
        } else {
            fprintf(stderr, "demo: unknown argument '%s'\n", argv[i]);
            Usage(stderr);
            return 2;
        }
    }
    bool fresh = root.empty();
    if (fresh) {
        const char* tmp = getenv("TMPDIR");
        root = std::string(tmp && *tmp ? tmp : "/tmp") + "/platform-demo-XXXXXX";
        if (!mkdtemp(root.data())) {
            perror("demo: cannot make a fresh root");
            return 1;
        }
    }
    setenv(platform::kRootVariable, root.c_str(), 1);
    const platform::Root& machine = platform::TheRoot();
    if (!machine.ok) {
        fprintf(stderr, "demo: %s\n", machine.error.c_str());
        return 1;
    }
    printf("Platform root: %s%s\n\n", machine.path.c_str(), fresh ? " (fresh)" : "");

    bool ok = demo::ShowRegistry();
    ok = demo::ShowEventBetweenProcesses(SelfPath()) && ok;
    ok = demo::ShowVirtualDevices(std::filesystem::path(SelfPath()).parent_path().string()) && ok;
    ok = demo::ShowInjection(std::filesystem::path(SelfPath()).parent_path().string()) && ok;

    if (fresh && !keep) {
        std::error_code ignored;
        std::filesystem::remove_all(machine.objects, ignored);
        std::filesystem::remove_all(machine.path, ignored);
    } else {
        printf("\nThe root is kept at %s\n", machine.path.c_str());
    }
    printf("\n%s\n", ok ? "Demo finished: everything worked." : "Demo finished with failures.");
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "demo: cannot write the standard output: %s\n", strerror(errno));
        return 1;
    }
    return ok ? 0 : 1;
}
