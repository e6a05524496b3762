/*
 * Prepares the machine the plugin tests run on and gives them their tools: outside programs
 * started through env, WAV files written and taken apart, and a host process. Setup goes in order,
 * because the card added to the platform is named after one in the ALSA configuration, and the
 * stored choices use the endpoints that adding it returned.
 */
#include "plugin_machine.h"

#include "alsa_test_config.h"
#include "machine.h"

#include "support/test_root.h"
#include "support/wave_images.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace alsa_test {

using test_support::InRoot;
using test_support::RunResult;

void SetUpPluginMachine() {
    driver_test::PoseAs(6, 1); // the scripted UI: a question to a person would show
    UseAlsaConfig("", true);
    // The test's "user": a home of its own, its configuration where programs
    // look without being told (PulseAudio reads ~/.config/pulse only).
    mkdir(InRoot("home").c_str(), 0700);
    setenv("HOME", InRoot("home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", InRoot("home/.config").c_str(), 1);
    RunResult install = test_support::Run(
        "/bin/bash", {INSTALL_SCRIPT, "--root", test_support::RootPath(), "--build", BUILD_DIR});
    // A failed ASSERT returns from this function at once, so no card is added after a failed
    // install.
    ASSERT_EQ(install.exitCode, 0) << install.err;
    platform::cards::CardSettings settings{
        .friendlyName = "Test card", .play = true, .record = true};
    settings.device = "testcard";
    platform::cards::Card card;
    ASSERT_EQ(platform::cards::AddCard(settings, &card), ERROR_SUCCESS);
    driver_test::RegisterDriver();
    driver_test::StoreChoice(true, card.renderEndpoint, "Test card");
    driver_test::StoreChoice(false, card.captureEndpoint, "Test card");
}

RunResult External(const std::string& program, const std::vector<std::string>& args,
                   std::vector<std::string> env) {
#ifdef SANITIZER_PRELOAD
    // These go after the caller's own entries because env accepts options such as "-u" only before
    // the first assignment.
    env.insert(env.end(), {"LD_PRELOAD=" SANITIZER_PRELOAD, "ASAN_OPTIONS=detect_leaks=0"});
#endif
    // env runs the first word that is neither option nor assignment, so the program must follow
    // them: {"-u", "X"} with aplay and "-q" runs as "env -u X aplay -q".
    env.push_back(program);
    env.insert(env.end(), args.begin(), args.end());
    return test_support::Run("/usr/bin/env", env, "", kTimeoutMs);
}

void WriteWav(const std::string& path, uint32_t rate, uint16_t bits, uint16_t channels,
              const std::string& data) {
    using namespace wave_images;
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // return.
    std::ofstream(path, std::ios::binary)
        << Riff(Fmt(Format(WAVE_FORMAT_PCM, channels, rate, bits)) + Chunk("data", data));
}

std::string WavData(const std::string& path) {
    std::string file = test_support::ReadFile(path);
    size_t at = file.find("data");
    // Skips the four-byte tag and the four-byte size: a tag at 36 gives samples from 44 to the
    // file's end, whatever the size field says.
    return at == std::string::npos ? "" : file.substr(at + 8);
}

namespace {

std::vector<std::string> HostArguments(std::vector<std::string> args, const std::string& program) {
    // Only channelhost gets these options; another program's arguments pass unchanged.
    if (program == "channelhost")
        args.insert(args.end(), {"--streams", "1", "--timeout-ms", "20000"});
    return args;
}

} // namespace

Host::Host(std::vector<std::string> args, const std::string& program)
    : HostProcess(test_support::ProgramPath(program), HostArguments(std::move(args), program)) {}

} // namespace alsa_test
