/*
 * Brings up a private X server and session bus for a test, then acts on the windows shown there by
 * running command-line tools. The constructor starts the server, then the bus, and publishes each
 * one's address in the process environment, which the child programs depend on. Window queries and
 * actions each run a separate program and find windows by exact title. A setup step that fails
 * leaves its reason in `unavailable_`, and the destructor stops whatever had been started.
 */
#include "support/desktop.h"

#include "support/process.h"
#include "support/test_root.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

namespace test_support {
namespace {

// Absolute paths, because `execv` does not search PATH.
const char* const kXvfb = "/usr/bin/Xvfb";
const char* const kBus = "/usr/bin/dbus-daemon";
const char* const kXdotool = "/usr/bin/xdotool";
const char* const kImport = "/usr/bin/import";
const char* const kPython = "/usr/bin/python3";

// Starts a daemon that writes one line about itself (a display number, a bus
// address) to the descriptor named by `{fd}` among its arguments; returns
// its pid and that line, or -1 when it did not tell within ten seconds.
pid_t StartTelling(const char* program, std::vector<std::string> args, std::string& told) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    // The pipe's write end becomes descriptor 3 in the child, so "--print-address={fd}" turns into
    // "--print-address=3".
    for (std::string& arg : args)
        if (size_t at = arg.find("{fd}"); at != std::string::npos)
            arg.replace(at, 4, "3");
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM); // a test that crashes leaves no server behind
        dup2(fds[1], 3);                  // without close-on-exec, for the daemon
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(program)};
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }
    // With the parent's write end closed, a daemon that exits early gives end of file at once
    // instead of a ten-second wait.
    close(fds[1]);
    told.clear();
    // The line may come in pieces, such as "9" and then "9\n" for display 99. Time-out, end of
    // file and read error all end with the child killed and reaped; a failed fork skips the loop.
    while (child > 0 && told.find('\n') == std::string::npos) {
        pollfd ready{fds[0], POLLIN, 0};
        char chunk[256];
        ssize_t got = poll(&ready, 1, 10000) == 1 ? read(fds[0], chunk, sizeof chunk) : 0;
        if (got <= 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            child = -1;
            break;
        }
        told.append(chunk, size_t(got));
    }
    close(fds[0]);
    told = told.substr(0, told.find('\n'));
    return child;
}

void Stop(pid_t& pid) {
    // `kill` with 0 or -1 would signal a whole group of processes, so a daemon that never started
    // must not get that far.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    // On a time-out `WaitExit` has killed the child, and `waitpid` then collects it.
    if (WaitExit(pid, 10000) == -1)
        waitpid(pid, nullptr, 0);
    pid = -1;
}

std::string Script() {
    return TestDirectory() + "/desktop_person.py";
}

// A title as an xdotool pattern (a regular expression) that matches only it.
std::string Exactly(const std::string& title) {
    // "Save (1)?" becomes "^Save \(1\)\?$"; without the anchors, longer titles containing it would
    // match too.
    std::string pattern = "^";
    for (char c : title) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

} // namespace

Desktop::Desktop() {
    // Returning early leaves both pids at -1, which `Stop` ignores.
    for (const char* tool : {kXvfb, kBus, kXdotool, kImport, kPython})
        if (access(tool, X_OK) != 0) {
            unavailable_ = std::string(tool) + " is not installed";
            return;
        }
    std::string display;
    server_ = StartTelling(
        kXvfb,
        {"-displayfd", "{fd}", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
        display);
    if (server_ < 0 || display.empty()) {
        unavailable_ = "Xvfb does not start here";
        return;
    }
    // The bus starts the accessibility bus for the display in its environment.
    setenv("DISPLAY", (":" + display).c_str(), 1);
    std::string bus;
    bus_ =
        StartTelling(kBus, {"--session", "--nofork", "--nopidfile", "--print-address={fd}"}, bus);
    if (bus_ < 0 || bus.empty()) {
        unavailable_ = "no session bus for the accessibility interface";
        return;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    // GTK programs load no accessibility bridge while NO_AT_BRIDGE is set.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("NO_AT_BRIDGE");
    RunResult probe = Run(kPython, {"-c", "import gi; gi.require_version('Atspi', '2.0')"});
    if (probe.exitCode != 0)
        unavailable_ = "python3 has no accessibility interface (python3-gi, gir1.2-atspi-2.0)";
}

Desktop::~Desktop() {
    // The bus goes first, while the display it was started with still exists.
    Stop(bus_);
    Stop(server_);
    unsetenv("DISPLAY");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

std::vector<Accessible> Desktop::WaitForWindow(const std::string& title) {
    std::vector<Accessible> objects;
    RunResult run = Run(kPython, {Script(), "tree", title}, "", 60000);
    if (run.exitCode != 0)
        return objects;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '|');)
            fields.push_back(field);
        // "1|push button|OK|1|10 20 80 24" gives an enabled button at 10,20, sized 80 by 24. A
        // name containing '|' yields more than five fields, so that object is left out.
        if (fields.size() != 5)
            continue;
        Accessible object;
        object.depth = std::stoi(fields[0]);
        object.role = fields[1];
        object.name = fields[2];
        object.enabled = fields[3] == "1";
        std::istringstream(fields[4]) >> object.x >> object.y >> object.width >> object.height;
        objects.push_back(object);
    }
    return objects;
}

bool Desktop::WaitUntilGone(const std::string& title) {
    return Run(kPython, {Script(), "gone", title}, "", 60000).exitCode == 0;
}

std::string Desktop::WindowId(const std::string& title) {
    RunResult run =
        Run(kXdotool, {"search", "--sync", "--onlyvisible", "--name", Exactly(title)}, "", 30000);
    // When several windows match, the first one listed is taken; no output gives "".
    return run.out.substr(0, run.out.find('\n'));
}

void Desktop::Press(const std::string& title, const std::vector<std::string>& keys) {
    // One xdotool call focuses the window and then types, since `key` without a window goes to
    // whatever has the focus.
    std::vector<std::string> args{"windowfocus", "--sync",  WindowId(title),
                                  "key",         "--delay", "100"};
    args.insert(args.end(), keys.begin(), keys.end());
    Run(kXdotool, args);
}

void Desktop::Click(const Accessible& thing) {
    // Uses the position recorded by `WaitForWindow`, so read the tree again if the window has
    // moved since. For 10,20 sized 80 by 24 the click lands at 50,32.
    Run(kXdotool, {"mousemove", "--sync", std::to_string(thing.x + thing.width / 2),
                   std::to_string(thing.y + thing.height / 2), "click", "1"});
}

bool Desktop::PressCloseBox(const std::string& title) {
    std::string window = WindowId(title);
    return !window.empty() && Run(TestDirectory() + "/x_close_window", {window}).exitCode == 0;
}

bool Desktop::Screenshot(const std::string& title, const std::string& path) {
    std::string window = WindowId(title);
    std::error_code ignored;
    // An error here is ignored because a bare file name has no parent folder to make; a folder
    // that is really missing shows up as a failed `import`.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    return !window.empty() && Run(kImport, {"-window", window, path}).exitCode == 0;
}

// The result points into `objects`, so the vector must outlive it and stay unchanged; do not pass
// a temporary.
const Accessible* FindAccessible(const std::vector<Accessible>& objects, const std::string& role,
                                 const std::string& name) {
    for (const Accessible& object : objects)
        if (object.role == role && object.name == name)
            return &object;
    return nullptr;
}

} // namespace test_support
