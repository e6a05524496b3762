// A desktop's sound server, started headless by a test or a benchmark in a
// runtime folder of its root, for a "user" whose HOME and XDG_CONFIG_HOME are
// the root's home/ and home/.config, with the configuration there (what
// scripts/install-alsa-plugin wrote, for the tests) and the session's own
// settings: PipeWire with WirePlumber and pipewire-pulse (and a D-Bus session
// bus of its own for WirePlumber), or PulseAudio. As root, as in CI: both run
// as root for the session they are started in.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace desktop_test {

enum class Server { PipeWire, PulseAudio };

// The session's periods: the tests' long ones, which a loaded machine does not
// make the server fall behind on, or the server's own defaults. Either way the
// rates 44.1 and 48 kHz play unresampled.
enum class Periods { Tests, Defaults };

const char* Name(Server server);

class SoundServer {
public:
    // Starts the server; null with *why set when it cannot start here (a
    // program missing, or a daemon that exits at once), for the test to skip.
    // Once it runs, it is ready: the virtual devices, where installed, are a
    // sink and a source, both suspended.
    static std::unique_ptr<SoundServer> Start(Server server, std::string* why,
                                              Periods periods = Periods::Tests);
    // Another machine's PipeWire session, beside this one: its own D-Bus bus,
    // pipewire, WirePlumber and pipewire-pulse, with the runtime folder and
    // configuration (XDG_CONFIG_HOME) under `folder` of the root, where no
    // virtual devices are installed. Its clients run with Env().
    static std::unique_ptr<SoundServer> StartAnother(const std::string& folder, std::string* why);
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // Kills the server's daemons at once (the D-Bus bus stays), as a crash.
    void Kill();
    // Starts them again and waits until they are ready; false with *why.
    bool Restart(std::string* why);

    // `pactl list short sinks` (or sources) has this device in this state
    // (RUNNING, IDLE, SUSPENDED), within the time-out.
    bool WaitForState(bool sink, const std::string& state, int timeoutMs = 20000) const;
    // The daemons' logs, for a failure message.
    std::string Logs() const;
    // The session's processes (the D-Bus bus and the daemons), for their CPU.
    std::vector<pid_t> Processes() const;
    // The environment (NAME=value) that reaches this session rather than the
    // test's own; empty for the session Start made.
    const std::vector<std::string>& Env() const { return env_; }

private:
    SoundServer(Server server, const std::string& folder) : server_(server), folder_(folder) {}
    // A file of this session's: in the root, or in its folder.
    std::string Path(const std::string& name) const;
    bool StartBus(std::string* why);
    bool StartDaemons(std::string* why);
    pid_t Launch(const std::string& program, const std::vector<std::string>& args,
                 const std::string& log);

    Server server_;
    std::string folder_;
    std::vector<std::string> env_;
    pid_t bus_ = -1;
    std::vector<pid_t> daemons_;
    std::vector<std::string> logs_;
};

} // namespace desktop_test
