/*
 * Runs a PipeWire or PulseAudio session of its own for a test, with its sockets, logs and settings
 * under the test root. Start puts the session's addresses into the test process's own environment,
 * while StartAnother keeps them in env_, so that a second session can live beside the first. Both
 * then go through StartBus (for PipeWire) and StartDaemons, where Launch spawns each program and
 * the appearance of a socket file tells that it is ready. The process ids and log paths gathered
 * on the way serve Kill, Restart, the destructor and the failure messages.
 */
#include "sound_server.h"

#include "support/process.h"
#include "support/test_root.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace desktop_test {
namespace {

using test_support::InRoot;
using Clock = std::chrono::steady_clock;

// The limit for one socket, not for the whole start: a PipeWire session waits in turn for the bus,
// pipewire-0 and the pulse socket, so it can take up to 60 seconds to fail.
constexpr int kStartMs = 20000;

bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// Whether a daemon still runs; one that has exited is left to Stop to reap.
bool Alive(pid_t pid) {
    // With WNOHANG, waitid also returns 0 when the child has not exited, and then si_pid stays 0;
    // the structure is zeroed first so that this can be told from an exit. WNOWAIT leaves an
    // exited child to be waited for again.
    siginfo_t info{};
    return pid > 0 && waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

// Signals a daemon and reaps it (killed after ten seconds).
void Stop(pid_t pid, int signal) {
    // Launch gives -1 for a program that did not spawn, and kill would take -1 as every process it
    // may signal and 0 as the test's own process group.
    if (pid <= 0)
        return;
    kill(pid, signal);
    test_support::WaitExit(pid, 10000);
}

std::string Tail(const std::string& text) {
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

// The session's own settings: the rates the tests play at, with no
// resampling, so what a program plays reaches the device unchanged; and, for
// the tests, periods of about 90 ms, so that a loaded machine (a sanitizer
// build, tests in parallel) does not make the server itself fall behind and
// drop audio.
void WriteSessionSettings(Periods periods) {
    bool tests = periods == Periods::Tests;
    std::string config = InRoot("home/.config");
    // mkdir makes one level at a time, so home/.config has to exist already. A folder that is
    // there from before is no error here, as the result is not looked at.
    mkdir((config + "/pipewire").c_str(), 0755);
    mkdir((config + "/pipewire/pipewire.conf.d").c_str(), 0755);
    // A quantum of 4096 frames lasts 85 ms at 48000 Hz and 93 ms at 44100 Hz. The temporary stream
    // closes at the end of the statement, so the file is complete before a daemon is launched to
    // read it.
    std::ofstream(config + "/pipewire/pipewire.conf.d/10-test-session.conf")
        << "context.properties = {\n    default.clock.allowed-rates = [ 44100 48000 ]\n"
        << (tests ? "    default.clock.quantum = 4096\n    default.clock.min-quantum = 4096\n" : "")
        << "}\n";
    mkdir((config + "/pulse").c_str(), 0755);
    std::ofstream(config + "/pulse/daemon.conf")
        << "default-sample-format = s16le\ndefault-sample-rate = 48000\n"
        << "alternate-sample-rate = 44100\navoid-resampling = yes\nflat-volumes = no\n"
        << (tests ? "default-fragments = 4\ndefault-fragment-size-msec = 90\n" : "");
    // A client finding no server must not start one of its own.
    std::ofstream(config + "/pulse/client.conf") << "autospawn = no\n";
}

} // namespace

const char* Name(Server server) {
    return server == Server::PipeWire ? "PipeWire" : "PulseAudio";
}

// Spawns a daemon with standard output and error appended to `log`, and returns its process id, or
// -1 on failure. The log is remembered either way, for Logs. posix_spawn does not search PATH, so
// `program` is a full path.
pid_t SoundServer::Launch(const std::string& program, const std::vector<std::string>& args,
                          const std::string& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // The actions run in the order they were added: descriptor 1 has to be the log before 2 is
    // made a copy of it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Another session's settings replace the test's own.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string name = std::string(*entry).substr(0, std::string(*entry).find('='));
        bool replaced = false;
        // The comparison takes in the equals sign, so that only a whole name matches: an inherited
        // HOME=/a is replaced by an own HOME=/b, but not by HOMEPAGE=/b.
        for (const std::string& own : env_)
            replaced = replaced || own.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced)
            environment.push_back(*entry);
    }
    environment.insert(environment.end(), env_.begin(), env_.end());
    // The daemons load the plugin: in a sanitizer build, with its runtime.
#ifdef SANITIZER_PRELOAD
    environment.insert(environment.end(),
                       {"LD_PRELOAD=" SANITIZER_PRELOAD, "ASAN_OPTIONS=detect_leaks=0"});
#endif
    std::vector<char*> envp;
    // envp points into the strings of `environment`, which must not grow or change from here until
    // the spawn.
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns an error number rather than setting errno, and leaves the pid
    // unspecified when it fails, hence the reset to -1.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    logs_.push_back(log);
    return pid;
}

// Returns null with the reason in `why` if the session cannot run here. The variables are set in
// the test process itself, so env_ stays empty and programs that inherit the environment find this
// session.
std::unique_ptr<SoundServer> SoundServer::Start(Server server, std::string* why, Periods periods) {
    std::vector<std::string> programs =
        server == Server::PipeWire
            ? std::vector<std::string>{"/usr/bin/dbus-daemon", "/usr/bin/pipewire",
                                       "/usr/bin/wireplumber", "/usr/bin/pipewire-pulse",
                                       "/usr/bin/pactl"}
            : std::vector<std::string>{"/usr/bin/pulseaudio", "/usr/bin/pactl"};
    for (const std::string& program : programs) {
        if (!Exists(program)) {
            *why = program + " is not installed";
            return nullptr;
        }
    }
#ifdef SANITIZER_PRELOAD
    // The daemons load the plugin, so they need the sanitizer's runtime
    // preloaded: pulseaudio then never opens its socket, and under the thread
    // sanitizer PipeWire's streams stall (its D-Bus and GLib report at once).
#if defined(__SANITIZE_THREAD__)
    bool runs = false;
#else
    bool runs = server == Server::PipeWire;
#endif
    if (!runs) {
        *why = std::string(Name(server)) + " does not run with this sanitizer's runtime preloaded";
        return nullptr;
    }
#endif
    std::string runtime = InRoot("runtime");
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    unsetenv("PULSE_SERVER");
    unsetenv("PIPEWIRE_REMOTE");
    WriteSessionSettings(periods);

    // From here on an early return destroys the session, which stops whatever it had started.
    std::unique_ptr<SoundServer> session(new SoundServer(server, ""));
    if (server == Server::PipeWire) {
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + runtime + "/bus").c_str(), 1);
        if (!session->StartBus(why))
            return nullptr;
    }
    if (!session->StartDaemons(why))
        return nullptr;
    return session;
}

std::unique_ptr<SoundServer> SoundServer::StartAnother(const std::string& folder,
                                                       std::string* why) {
    for (const char* program : {"/usr/bin/dbus-daemon", "/usr/bin/pipewire", "/usr/bin/wireplumber",
                                "/usr/bin/pipewire-pulse"}) {
        if (!Exists(program)) {
            *why = std::string(program) + " is not installed";
            return nullptr;
        }
    }
    std::unique_ptr<SoundServer> session(new SoundServer(Server::PipeWire, folder));
    std::string runtime = session->Path("runtime");
    mkdir(session->Path("").c_str(), 0755);
    mkdir(runtime.c_str(), 0700);
    mkdir(session->Path("config").c_str(), 0755);
    // Has to be set before StartBus, as Launch reads env_ for each program. The test's own
    // environment stays as it is, so a client of this session must be given these variables.
    session->env_ = {"XDG_RUNTIME_DIR=" + runtime, "XDG_CONFIG_HOME=" + session->Path("config"),
                     "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus"};
    if (!session->StartBus(why) || !session->StartDaemons(why))
        return nullptr;
    return session;
}

// With the folder "remote", "runtime/bus" becomes remote/runtime/bus under the test root; with no
// folder it is runtime/bus there.
std::string SoundServer::Path(const std::string& name) const {
    return InRoot(folder_.empty() ? name : folder_ + "/" + name);
}

bool SoundServer::StartBus(std::string* why) {
    std::string bus = Path("runtime/bus");
    bus_ = Launch("/usr/bin/dbus-daemon",
                  {"--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus},
                  Path("dbus.log"));
    Clock::time_point until = Clock::now() + std::chrono::milliseconds(kStartMs);
    // Ends as soon as the socket is there, the daemon has died or the time is up; a failed launch
    // counts as dead, so it does not wait out the limit.
    while (!Exists(bus) && Alive(bus_) && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!Exists(bus))
        *why = "the D-Bus session bus does not start: " + Logs();
    return Exists(bus);
}

bool SoundServer::StartDaemons(std::string* why) {
    std::string runtime = Path("runtime");
    std::string pulse = runtime + "/pulse/native";
    // A server ended by SIGKILL leaves its socket file behind, and after Kill the wait below would
    // take that file for the new server's.
    unlink(pulse.c_str());
    // Waits for a socket while the daemons live.
    auto awaitSocket = [&](const std::string& socket) {
        Clock::time_point until = Clock::now() + std::chrono::milliseconds(kStartMs);
        while (!Exists(socket) && Clock::now() < until) {
            // One dead daemon ends the wait, also one launched earlier than the socket's owner, so
            // that the failure shows at once with its log.
            for (pid_t pid : daemons_)
                if (!Alive(pid))
                    return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Exists(socket);
    };
    bool started = false;
    if (server_ == Server::PipeWire) {
        daemons_.push_back(Launch("/usr/bin/pipewire", {}, Path("pipewire.log")));
        started = awaitSocket(runtime + "/pipewire-0");
        if (started) {
            // Both are clients of PipeWire and connect to pipewire-0 as they start, hence the wait
            // before them. Only the pulse socket is awaited afterwards, so a node or device may
            // still appear later than this returns.
            daemons_.push_back(Launch("/usr/bin/wireplumber", {}, Path("wireplumber.log")));
            daemons_.push_back(Launch("/usr/bin/pipewire-pulse", {}, Path("pipewire-pulse.log")));
            started = awaitSocket(pulse);
        }
    } else {
        // Staying in the foreground keeps the spawned process id the server's own, and the idle
        // time of -1 keeps it from exiting while no client is connected.
        daemons_.push_back(Launch("/usr/bin/pulseaudio",
                                  {"--daemonize=no", "--exit-idle-time=-1", "--log-target=stderr"},
                                  Path("pulseaudio.log")));
        started = awaitSocket(pulse);
    }
    if (!started)
        *why = std::string(Name(server_)) + " does not start here: " + Logs();
    return started;
}

// Ends the daemons without letting them clean up; the bus runs on. The list is emptied because the
// ids are reaped and the system may give them to other processes.
void SoundServer::Kill() {
    for (pid_t pid : daemons_)
        Stop(pid, SIGKILL);
    daemons_.clear();
}

bool SoundServer::Restart(std::string* why) {
    Kill();
    return StartDaemons(why);
}

SoundServer::~SoundServer() {
    // The last started goes first, so that clients end before the server they are connected to,
    // and the bus after them all.
    for (auto pid = daemons_.rbegin(); pid != daemons_.rend(); ++pid)
        Stop(*pid, SIGTERM);
    Stop(bus_, SIGTERM);
}

// Asks pactl every 50 ms, and at least once even with a time-out of 0. env_ is not handed to
// pactl, so the answer is about the session that the test's own environment names.
bool SoundServer::WaitForState(bool sink, const std::string& state, int timeoutMs) const {
    std::string line = std::string("\t") + (sink ? "virtual_playback" : "virtual_record") + "\t";
    Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        test_support::RunResult list =
            test_support::Run("/usr/bin/pactl", {"list", "short", sink ? "sinks" : "sources"});
        std::istringstream lines(list.out);
        // The name is matched with its tabs, as a whole column, and the state as the line's end:
        // in a line of 60 characters, "RUNNING" is compared from 53. The minimum keeps that offset
        // from wrapping below zero when a line is shorter than the state.
        for (std::string entry; std::getline(lines, entry);)
            if (entry.find(line) != std::string::npos &&
                entry.compare(entry.size() - std::min(entry.size(), state.size()), state.size(),
                              state) == 0)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < until);
    return false;
}

// The daemons in the order they were started, then the bus if there is one; after Kill, only the
// bus.
std::vector<pid_t> SoundServer::Processes() const {
    std::vector<pid_t> processes = daemons_;
    if (bus_ > 0)
        processes.push_back(bus_);
    return processes;
}

std::string SoundServer::Logs() const {
    std::string text;
    for (const std::string& log : logs_)
        text += "\n--- " + log + "\n" + Tail(test_support::ReadFile(log));
    return text;
}

} // namespace desktop_test
