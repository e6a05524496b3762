// The virtual devices at work: an ordinary player and recorder use them while
// this process is the host of the two channels, as a host application would be.
#include "steps.h"

#include <cards/card_editor.h>
#include <channelhost/channel_host.h>
#include <morlenk/device_names.h>
#include <morlenk/sound_cards.h>
#include <platform/root.h>
#include <platform/win32.h>
#include <tools/wav_reader.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

extern char** environ;

namespace demo {
namespace {

constexpr double kPlayedHz = 440;
constexpr double kInjectedHz = 660;
constexpr const char* kSeconds = "1";
constexpr DWORD kHostTimeoutMs = 20000;

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A card that runs in real time, so the host's refills keep pace with the
// recording; what it plays goes to a file, what it records is a tone of its own.
bool AddSoundCard(const std::string& sink, platform::cards::Card* card) {
    std::remove(sink.c_str()); // the sink appends; a reused root may hold an earlier run's
    platform::cards::CardSettings settings;
    settings.friendlyName = kCardName;
    settings.play = settings.record = true;
    settings.speed = 1;
    settings.source = "sine:1000";
    settings.sink = "file:" + sink;
    return Check(
        platform::cards::AddCard(settings, card) == ERROR_SUCCESS,
        "add a simulated sound card \"Speakers\" (plays into a file, records a 1 kHz tone)");
}

// Registers the automation server with the registration program, as a person
// installs the system; registering it lists the driver among the wave drivers.
bool RegisterServer(const std::string& directory) {
    bool ok = RunProgram(directory, {"regserver", "Tolvane.dll"});
    HKEY key = nullptr;
    char listed[64] = {};
    DWORD size = sizeof listed - 1;
    ok = ok &&
         RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                       "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32", 0,
                       KEY_QUERY_VALUE, &key) == ERROR_SUCCESS &&
         RegQueryValueExA(key, "wave2", nullptr, nullptr, reinterpret_cast<BYTE*>(listed), &size) ==
             ERROR_SUCCESS &&
         strcmp(listed, "Morlenk.DLL") == 0;
    if (key)
        RegCloseKey(key);
    return Check(ok, "register Tolvane.dll (regserver), which lists Morlenk.DLL among the wave "
                     "drivers (Drivers32 \"wave2\")");
}

// Chooses the card for both directions the way a host application does: the
// driver's own list, then its SetRedirDev. The card is known by its paths, as
// a reused root may hold other cards of the same name.
bool ChooseCard(const platform::cards::Card& card) {
    HMODULE driver = LoadLibraryA("Morlenk.DLL");
    if (!Check(driver != nullptr, "load the driver library"))
        return false;
    auto getAllDev = reinterpret_cast<decltype(&GetAllDev)>(GetProcAddress(driver, "GetAllDev"));
    auto setRedirDev =
        reinterpret_cast<decltype(&SetRedirDev)>(GetProcAddress(driver, "SetRedirDev"));
    morlenk::SoundCardEntry* play = nullptr;
    morlenk::SoundCardEntry* record = nullptr;
    morlenk::SoundCardEntry* list = getAllDev();
    for (morlenk::SoundCardEntry* entry = list; entry; entry = entry->next) {
        bool both = entry->caps == (morlenk::kCanPlay | morlenk::kCanRecord);
        printf("       the driver lists \"%s\" (%s) at %s\n", entry->friendlyName,
               both                              ? "plays and records"
               : entry->caps & morlenk::kCanPlay ? "plays"
                                                 : "records",
               entry->devicePath);
        std::string path = entry->devicePath;
        bool ours = path == card.interfacePath || path == card.renderEndpoint ||
                    path == card.captureEndpoint;
        if (ours && !play && entry->caps & morlenk::kCanPlay)
            play = entry;
        if (ours && !record && entry->caps & morlenk::kCanRecord)
            record = entry;
    }
    bool ok = Check(play && record && setRedirDev(play, record, 1) == 0,
                    "choose \"Speakers\" for playback and recording (SetRedirDev)");
    while (list) {
        morlenk::SoundCardEntry* next = list->next;
        CoTaskMemFree(list);
        list = next;
    }
    FreeLibrary(driver);
    return ok;
}

// Where the host's stream starts in the recording: the recording may begin
// with the ring's silence before the host's first refill reached it.
bool FindInjected(const std::vector<uint8_t>& recorded, const std::vector<uint8_t>& injected,
                  size_t* start) {
    for (size_t at = 0; at + 4 <= recorded.size(); at += 4) {
        size_t length = recorded.size() - at;
        if (memcmp(recorded.data() + at, injected.data(), length) == 0) {
            *start = at;
            return true;
        }
        if (recorded[at] | recorded[at + 1] | recorded[at + 2] | recorded[at + 3])
            return false; // neither silence nor the host's stream
    }
    return false;
}

// The samples of a PCM WAV file, read as the player reads them.
std::vector<uint8_t> ReadWaveData(const std::string& path) {
    tools::WavReader reader;
    std::string error;
    if (!reader.Open(path, &error)) {
        printf("       %s\n", error.c_str());
        return {};
    }
    std::vector<uint8_t> data(reader.dataBytes());
    data.resize(reader.Read(reinterpret_cast<char*>(data.data()), DWORD(data.size())));
    return data;
}

bool ShowRecording(const std::string& directory) {
    printf("\nRecording from \"Virtual Device Record\"\n");
    channel_host::Host host;
    if (!Check(host.ConnectInject(false), "connect a host to the record channel, replacing the "
                                          "card's input with a 660 Hz tone")) {
        printf("       %s\n", host.error());
        return false;
    }
    bool complete = false;
    std::thread writer([&] {
        complete = host.RunInject(channel_host::ToneSource(kInjectedHz), 1, kHostTimeoutMs);
    });
    std::string wave = platform::TheRoot().path + "/recorded.wav";
    bool recordedWell = RunProgram(directory, {"waverec", "--device", morlenk::kRecordDeviceName,
                                               "--seconds", kSeconds, wave});
    if (!recordedWell)
        host.Stop();
    writer.join();
    bool ok = Check(recordedWell, "waverec recorded 1 second, 16-bit stereo at 44.1 kHz");
    ok = Check(complete, "the host kept the ring full until the stream closed") && ok;

    std::vector<uint8_t> recorded = ReadWaveData(wave);
    std::vector<uint8_t> injected(recorded.size());
    channel_host::ToneSource(kInjectedHz)(injected.data(), uint32_t(injected.size()),
                                          {2, 16, 44100});
    size_t start = 0;
    bool found = !recorded.empty() && FindInjected(recorded, injected, &start);
    printf("       recorded %zu bytes; the host's tone begins at byte %zu\n", recorded.size(),
           start);
    ok = Check(found, "the recording is the host's tone byte for byte, not the card's own input") &&
         ok;
    return ok;
}

} // namespace

// Runs a program of the demo's own directory to its end, its output going to
// a log in the root that is shown only when it fails.
bool RunProgram(const std::string& directory, std::vector<std::string> args) {
    std::string program = directory + "/" + args[0];
    std::string log = platform::TheRoot().path + "/" + args[0] + ".log";
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = -1;
    int failed = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) {
        printf("       cannot start %s: %s\n", program.c_str(), strerror(failed));
        return false;
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    std::vector<uint8_t> output = ReadFile(log);
    printf("       %s failed; it said:\n%.*s\n", args[0].c_str(), int(output.size()),
           reinterpret_cast<const char*>(output.data()));
    return false;
}

bool ShowVirtualDevices(const std::string& directory) {
    printf("\nVirtual devices\n");
    std::string sink = platform::TheRoot().path + "/speakers.raw";
    platform::cards::Card card;
    if (!AddSoundCard(sink, &card) || !RegisterServer(directory) || !ChooseCard(card))
        return false;
    bool ok = ShowCapture(directory, sink);
    return ShowRecording(directory) && ok;
}

} // namespace demo
