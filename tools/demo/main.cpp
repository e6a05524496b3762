// The demo: shows the platform at work in a fresh platform root of its own.
#include "steps.h"

#include <platform/root.h>
#include <tools/command_line.h>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The running program's own path, or empty when the link cannot be read. It serves to start the
// second process and to find the folder passed to the later steps.
std::string SelfPath() {
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {};
    // readlink writes no terminator, which is why one byte of the buffer was held back.
    self[length] = '\0';
    return self;
}

} // namespace

int main(int argc, char** argv) {
    tools::CommandLine cli(
        "demo", {"[--root DIR] [--keep]"},
        "Shows the platform at work in a fresh platform root: registry values\n"
        "written and read, a signal passed between two processes, a tone played\n"
        "into \"Virtual Device Playback\" and recorded by the demo as a host of the\n"
        "automation server's VirtualDevSource, and a tone recorded from \"Virtual\n"
        "Device Record\" while the demo hosts the record channel.");
    std::string root;
    bool keep = false, child = false;
    // Empty text is refused because an empty root means further down that a fresh one is to be
    // made.
    cli.Checked(
        "--root DIR",
        [&](const std::string& text) {
            root = text;
            return !text.empty();
        },
        "use DIR as the root (made if missing) instead of a fresh one", "a folder");
    cli.Flag("--keep", &keep, "keep the fresh root afterwards and print where it is");
    // The demo's own second process, for the signal between two processes.
    cli.Flag("--child", &child, "")->group("");
    if (std::optional<int> done = cli.Parse(argc, argv))
        return *done;
    // The second process leaves before a root is chosen. It inherits the variable its parent set
    // below, and so finds the parent's events.
    if (child)
        return demo::RunChild();
    keep = keep || cli.Given("--root");
    bool fresh = root.empty();
    if (fresh) {
        const char* tmp = getenv("TMPDIR");
        // mkdtemp writes the final name over the X's, so root holds the real path afterwards.
        root = std::string(tmp && *tmp ? tmp : "/tmp") + "/platform-demo-XXXXXX";
        if (!mkdtemp(root.data()))
            return cli.Fail(std::string("cannot make a fresh root: ") + strerror(errno));
    }
    // Set before the first use of the platform, and in the environment so that programs started by
    // the steps share this root.
    setenv(platform::kRootVariable, root.c_str(), 1);
    const platform::Root& machine = platform::TheRoot();
    if (!machine.ok)
        return cli.Fail(machine.error);
    printf("Platform root: %s%s\n\n", machine.path.c_str(), fresh ? " (fresh)" : "");

    bool ok = demo::ShowRegistry();
    // The call stands to the left of "&& ok" so that each step runs even after an earlier one
    // failed, and one run shows all failures.
    ok = demo::ShowEventBetweenProcesses(SelfPath()) && ok;
    ok = demo::ShowVirtualDevices(std::filesystem::path(SelfPath()).parent_path().string()) && ok;
    ok = demo::ShowInjection(std::filesystem::path(SelfPath()).parent_path().string()) && ok;

    // A folder given with --root is never removed. Errors in removing a fresh one do not change
    // the demo's result.
    if (fresh && !keep) {
        std::error_code ignored;
        std::filesystem::remove_all(machine.objects, ignored);
        std::filesystem::remove_all(machine.path, ignored);
    } else {
        printf("\nThe root is kept at %s\n", machine.path.c_str());
    }
    printf("\n%s\n", ok ? "Demo finished: everything worked." : "Demo finished with failures.");
    // Output is buffered, so a full disk may show only at this flush; the demo then fails even if
    // its steps went well.
    if (fflush(stdout) != 0 || ferror(stdout))
        return cli.Fail(std::string("cannot write the standard output: ") + strerror(errno));
    return ok ? tools::kOk : tools::kFailed;
}
