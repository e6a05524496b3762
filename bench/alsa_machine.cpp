#include "alsa_machine.h"

#include <support/card_choice.h>
#include <support/fresh_root.h>
#include <support/tools.h>
#include <support/wave_images.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace alsa_bench {
namespace {

namespace fs = std::filesystem;

std::string g_name = "bench";
std::optional<bench::FreshRoot> g_machine;
fs::path g_root;

pid_t StartTo(const std::string& program, const std::vector<std::string>& args,
              const std::string& output) {
    std::string error;
    pid_t pid = bench::StartProgram(program, args, output, &error);
    if (pid < 0)
        Die(error);
    return pid;
}

// Runs one of the project's programs to its end; its standard output.
std::string Tool(const std::string& tool, const std::vector<std::string>& args) {
    std::string output = InRoot("tool.out");
    bench::Finish(StartTo(std::string(BIN_DIR) + "/" + tool, args, output), tool);
    return bench::ReadText(output);
}

std::string Field(const std::string& listing, const std::string& word) {
    std::istringstream lines(listing);
    for (std::string first, rest; lines >> first && std::getline(lines, rest);)
        if (first == word)
            return rest.substr(rest.find_first_not_of(' '));
    Die("no " + word + " in\n" + listing);
}

} // namespace

std::string InRoot(const std::string& file) {
    return (g_root / file).string();
}

void RemoveMachine() {
    g_machine.reset();
    g_root.clear();
}

void Die(const std::string& why) {
    fprintf(stderr, "%s: %s\n", g_name.c_str(), why.c_str());
    RemoveMachine();
    exit(1);
}

void MakeMachine(const char* name) {
    g_name = name;
    g_root = g_machine.emplace().path();

    std::string devices = bench::ReadText(VIRTUAL_DEVICES_CONF);
    if (devices.empty())
        Die(std::string("no ") + VIRTUAL_DEVICES_CONF + "; build the benchmark's target first");
    for (size_t at; (at = devices.find("%ROOT%")) != std::string::npos;)
        devices.replace(at, 6, g_root.string());
    std::string config = InRoot("alsa.conf");
    std::ofstream(config) << "pcm_type.pacedtest { lib \"" PACED_CARD_PLUGIN "\" }\n"
                          << "pcm.testcard { type pacedtest file \"/dev/null\" }\n"
                          << devices;
    setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + config).c_str(), 1);

    std::string card = Tool(
        "cardtool", {"add", "--name", "Test card", "--alsa", "testcard", "--play", "--record"});
    Tool("regtool", {"set", "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32",
                     "wave2", "sz", "Morlenk.DLL"});
    for (bool playback : {true, false})
        for (const auto& args : test_support::ChoiceCommands(
                 playback, Field(card, playback ? "render" : "capture"), "Test card"))
            Tool("regtool", args);
    std::ofstream(InRoot("platform.conf"), std::ios::app) << "ui.backend = headless\n";
}

pid_t Start(const std::string& program, const std::vector<std::string>& args) {
    return StartTo(program, args, "/dev/null");
}

std::string LoadAverage() {
    std::string text = bench::ReadText("/proc/loadavg");
    std::istringstream fields(text);
    std::string one, five, fifteen;
    fields >> one >> five >> fifteen;
    return one.empty() ? "unknown" : one + " " + five + " " + fifteen;
}

void WriteTone(const std::string& path, double seconds) {
    const uint32_t frames = uint32_t(seconds * 44100);
    std::string data(size_t(frames) * 4, '\0');
    for (uint32_t n = 0; n < frames; ++n) {
        auto sample = int16_t(std::lround(16383 * std::sin(2 * M_PI * 440 * double(n) / 44100)));
        std::memcpy(&data[n * 4], &sample, 2);
        std::memcpy(&data[n * 4 + 2], &sample, 2);
    }
    using namespace wave_images;
    std::ofstream out(path, std::ios::binary);
    out << Riff(Fmt(Format(WAVE_FORMAT_PCM, 2, 44100, 16)) + Chunk("data", data));
    if (!out)
        Die("cannot write " + path);
}

} // namespace alsa_bench
