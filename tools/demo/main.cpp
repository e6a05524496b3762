// The demo: shows the platform at work in a fresh platform root of its own.
#include "steps.h"

#include <platform/root.h>
#include <platform/win32.h>
#include <tools/command_line.h>

#include <limits.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The demo's own program, as the platform names it; the programs it runs
// stand beside it.
std::string SelfPath() {
    char self[PATH_MAX];
    DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    return length > 0 && length < sizeof self ? std::string(self, length) : std::string();
}

} // namespace

int main(int argc, char** argv) {
    tools::CommandLine cli(
        "demo", {"[--root DIR] [--keep]"},
        "Shows the platform at work in a fresh platform root, in these steps, each\n"
        "line checked and marked:\n"
        "  Registry: a key made, a text and a number written and read back, a\n"
        "    buffer too small and a missing value answered as the platform does.\n"
        "  Named events between two processes: a signal passed to a second demo\n"
        "    process and back.\n"
        "  Virtual devices: a simulated card added, the automation server registered\n"
        "    and the card chosen behind both virtual devices; then\n"
        "  Capturing: waveplay plays a tone into \"Virtual Device Playback\" while the\n"
        "    demo hosts VirtualDevSource, records the stream with Record and counts\n"
        "    its OnStreamData bytes, checked against what the card played;\n"
        "  Recording: waverec records from \"Virtual Device Record\" while the demo\n"
        "    hosts the record channel with a tone, checked byte for byte.\n"
        "  Playing a WAV file into \"Virtual Device Record\" through VirtualDevDest:\n"
        "    replacing the card's input, then mixed with it, each recording checked.\n"
        "It ends with whether everything worked (exit code 0) or not (1).");
    std::string root;
    bool keep = false, child = false;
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
    if (child)
        return demo::RunChild();
    keep = keep || cli.Given("--root");
    bool fresh = root.empty();
    if (fresh) {
        const char* tmp = getenv("TMPDIR");
        root = std::string(tmp && *tmp ? tmp : "/tmp") + "/platform-demo-XXXXXX";
        if (!mkdtemp(root.data()))
            return cli.Fail(std::string("cannot make a fresh root: ") + strerror(errno));
    }
    setenv(platform::kRootVariable, root.c_str(), 1);
    const platform::Root& machine = platform::TheRoot();
    if (!machine.ok)
        return cli.Fail(machine.error);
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
    if (fflush(stdout) != 0 || ferror(stdout))
        return cli.Fail(std::string("cannot write the standard output: ") + strerror(errno));
    return ok ? tools::kOk : tools::kFailed;
}
