// Injection as a host application does it: the demo itself hosts a
// VirtualDevDest, made through COM, and plays a WAV file into "Virtual Device
// Record" with Play while waverec records from it, once replacing the card's
// input and once mixed into it.
#include "steps.h"

#include <channelhost/channel_host.h>
#include <morlenk/channels.h>
#include <morlenk/device_names.h>
#include <platform/root.h>
#include <platform/win32.h>
#include <tools/wav_reader.h>
#include <tools/wav_writer.h>
#include <vcapture/injection_host.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace demo {
namespace {

constexpr double kFileHz = 330;
constexpr double kFileSeconds = 0.4;
const WAVEFORMATEX kFormat{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};

// The samples of a PCM WAV file, as a player reads them.
std::vector<uint8_t> Samples(const std::string& path) {
    tools::WavReader reader;
    std::string error;
    if (!reader.Open(path, &error))
        return {};
    std::vector<uint8_t> data(reader.dataBytes());
    data.resize(reader.Read(reinterpret_cast<char*>(data.data()), DWORD(data.size())));
    return data;
}

// A short tone of its own, so that neither the card's input nor silence can
// pass for it.
bool WriteToneFile(const std::string& path, std::vector<uint8_t>* samples) {
    samples->assign(size_t(kFileSeconds * kFormat.nAvgBytesPerSec), 0);
    channel_host::ToneSource(kFileHz)(samples->data(), uint32_t(samples->size()), {2, 16, 44100});
    tools::WavWriter writer;
    std::string error;
    bool ok =
        writer.Create(path, kFormat, &error) &&
        writer.Write(reinterpret_cast<const char*>(samples->data()), DWORD(samples->size())) &&
        writer.Finish();
    return Check(ok, "write a 0.4-second 330 Hz tone as a WAV file (16-bit stereo, 44.1 kHz)");
}

std::vector<uint8_t> Record(const std::string& directory, const std::string& device,
                            const std::string& name) {
    std::string wave = platform::TheRoot().path + "/" + name;
    if (!RunProgram(directory, {"waverec", "--device", device, "--seconds", "1", wave}))
        return {};
    return Samples(wave);
}

// What the recording must hold: the ring's primed half second of silence (the
// host writes nothing into its requests), the file, then silence again;
// mixed into the card's own input when mixing.
std::vector<uint8_t> Expected(const std::vector<uint8_t>& file, const std::vector<uint8_t>& card,
                              bool mix) {
    const size_t ring = kFormat.nAvgBytesPerSec / 2;
    std::vector<uint8_t> injected(card.size(), 0);
    for (size_t i = 0; i < file.size() && ring + i < injected.size(); ++i)
        injected[ring + i] = file[i];
    if (!mix)
        return injected;
    std::vector<uint8_t> mixed = card;
    morlenk::MixSamples(mixed.data(), injected.data(), uint32_t(mixed.size()), false);
    return mixed;
}

bool InjectOnce(const std::string& directory, const std::string& file,
                const std::vector<uint8_t>& samples, const std::vector<uint8_t>& card, bool mix) {
    InjectionHost host;
    std::atomic<bool> playing{false}, playEnded{false};
    std::string playError;
    // The events come on the object's worker thread (MultiThreaded), as the
    // demo's own thread waits for the recorder. The file is asked for as the
    // stream starts, so it follows the ring's primed half second.
    host.started = [&](uint32_t, uint16_t, uint16_t) {
        playing = host.Play(file);
        if (!playing)
            playError = host.error();
    };
    host.playEnded = [&] { playEnded = true; };
    bool ok = Check(host.Create() && host.Connect(MultiThreaded, mix),
                    mix ? "create a VirtualDevDest (Quembrisk.IVirtualDevDest) mixing with the "
                          "card's input (MicMute false) and connect it"
                        : "create a VirtualDevDest (Quembrisk.IVirtualDevDest) replacing the "
                          "card's input (MicMute true) and connect it");
    if (!ok) {
        printf("       %s\n", host.error().c_str());
        return false;
    }
    std::vector<uint8_t> recorded =
        Record(directory, morlenk::kRecordDeviceName, mix ? "injected-mixed.wav" : "injected.wav");
    ok = Check(recorded.size() == card.size(),
               "waverec recorded 1 second from \"Virtual Device Record\"");
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!playEnded && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    host.Finish();
    ok = Check(playing && playEnded, "the host played the file with Play as the stream started, "
                                     "then saw OnPlayEnd") &&
         ok;
    if (!playError.empty())
        printf("       %s\n", playError.c_str());
    bool same = recorded == Expected(samples, card, mix);
    if (mix)
        printf("       %zu bytes, each the card's 1 kHz input mixed with the ring's: its primed "
               "half second of silence (88200 bytes), the file's %zu, then silence\n",
               recorded.size(), samples.size());
    else
        printf("       %zu bytes: the ring's primed half second of silence (88200 bytes), the "
               "file's %zu, then silence\n",
               recorded.size(), samples.size());
    return Check(same, mix ? "the recording is the file mixed into the card's input, sample by "
                             "sample, as the driver mixes"
                           : "the recording holds the file's samples byte for byte, half a second "
                             "after the stream began") &&
           ok;
}

} // namespace

bool ShowInjection(const std::string& directory) {
    printf("\nPlaying a WAV file into \"Virtual Device Record\" through VirtualDevDest\n");
    std::string file = platform::TheRoot().path + "/injected-tone.wav";
    std::vector<uint8_t> samples;
    if (!WriteToneFile(file, &samples))
        return false;
    // The simulated card records its tone from the same start at every open,
    // so a recording straight from it is the input the virtual device mixes.
    std::vector<uint8_t> card = Record(directory, kCardName, "card-input.wav");
    if (!Check(card.size() == kFormat.nAvgBytesPerSec,
               "waverec recorded 1 second straight from \"Speakers\": the card's own input"))
        return false;
    if (!Check(SUCCEEDED(CoInitialize(nullptr)), "start COM on the demo's thread"))
        return false;
    bool ok = InjectOnce(directory, file, samples, card, false);
    ok = InjectOnce(directory, file, samples, card, true) && ok;
    CoUninitialize();
    return ok;
}

} // namespace demo
