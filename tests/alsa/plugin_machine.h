// A fresh machine for tests of the virtual devices' ALSA plugin: a platform
// root whose real card is the paced test card, the plugin installed with
// scripts/install-alsa-plugin for this test's "user" (ALSA and the sound
// servers), and channelhost to capture or inject. Shared by the plugin's
// tests and the sound servers' tests.
#pragma once

#include "support/host_process.h"
#include "support/process.h"

#include <cstdint>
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
// stream (args its command), or another host program with its arguments.
// Finish() waits for its end, a clean one; Kill() ends it at once.
class Host : public test_support::HostProcess {
public:
    explicit Host(std::vector<std::string> args, const std::string& program = "channelhost");
    test_support::RunResult Finish() { return Ended(); }
};

} // namespace alsa_test
