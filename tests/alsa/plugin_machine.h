// A fresh machine for tests of the virtual devices' ALSA plugin: a platform
// root whose real card is the paced test card, the plugin installed with
// scripts/install-alsa-plugin for this test's "user" (ALSA and the sound
// servers), and channelhost to capture or inject. Shared by the plugin's
// tests and the sound servers' tests.
#pragma once

#include "support/process.h"

#include <sys/types.h>

#include <cstdint>
#include <future>
#include <string>
#include <vector>

namespace alsa_test {

constexpr int kTimeoutMs = 30000;

// Sets the machine up (gtest assertions report a failure).
void SetUpPluginMachine();

// An outside program (aplay, pw-play, paplay, ...) by its path, after the
// env(1) arguments in `env` ("-u", "NAME", "NAME=value"). In a sanitizer
// build the plugin it loads needs the sanitizer's runtime loaded first.
test_support::RunResult External(const std::string& program, const std::vector<std::string>& args,
                                 std::vector<std::string> env = {});

void WriteWav(const std::string& path, uint32_t rate, uint16_t bits, uint16_t channels,
              const std::string& data);
// The data chunk of a WAV file.
std::string WavData(const std::string& path);

// A host, connected before the constructor returns: channelhost following one
// stream, or vcapture (its arguments all given but --ready). Finish() waits
// for its end; Kill() ends it at once (keepPid).
class Host {
public:
    explicit Host(std::vector<std::string> args, bool keepPid = false,
                  const std::string& program = "channelhost");
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    test_support::RunResult Finish();
    void Kill();

private:
    std::future<test_support::RunResult> run_;
    pid_t pid_ = -1;
};

} // namespace alsa_test
