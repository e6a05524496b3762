// Capture as a host application does it: the demo itself hosts a
// VirtualDevSource, made through COM, records the stream with Record and
// counts the OnStreamData bytes while waveplay plays a tone.
#include "steps.h"

#include <morlenk/device_names.h>
#include <platform/root.h>
#include <platform/win32.h>
#include <vcapture/capture_host.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

namespace demo {
namespace {

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The samples of a RIFF WAVE file: what follows its "data" chunk header.
std::string WaveData(const std::string& file) {
    size_t at = file.find("data", 12);
    return at == std::string::npos ? std::string() : file.substr(at + 8);
}

} // namespace

bool ShowCapture(const std::string& directory, const std::string& sink) {
    printf("\nCapturing what is played into \"Virtual Device Playback\"\n");
    if (!Check(SUCCEEDED(CoInitialize(nullptr)), "start COM on the demo's thread"))
        return false;
    bool ok = false;
    {
        CaptureHost host;
        std::string recording = platform::TheRoot().path + "/captured.wav";
        std::atomic<uint64_t> counted{0};
        std::atomic<bool> ended{false}, recordFailed{false};
        // The events come on the object's worker thread (MultiThreaded), as
        // the demo's own thread waits for the player.
        host.started = [&](uint32_t, uint16_t, uint16_t) {
            recordFailed = !host.Record(recording);
        };
        host.data = [&](const uint8_t*, uint32_t size) { counted += size; };
        host.ended = [&] { ended = true; };
        ok = Check(host.Create() && host.Connect(MultiThreaded),
                   "create a VirtualDevSource (Pardalix.VirtualDevSource) and connect it");
        if (!ok) {
            printf("       %s\n", host.error().c_str());
        } else {
            bool played =
                RunProgram(directory, {"waveplay", "--device", morlenk::kPlaybackDeviceName,
                                       "--tone", "440", "--seconds", "1"});
            ok = Check(played, "waveplay played a 1-second 440 Hz tone, 16-bit stereo at 44.1 kHz");
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while ((!ended || host.recording()) && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ok = Check(ended && !recordFailed && !host.recording(),
                       "the host saw OnStreamStart, recorded with Record, then OnRecordEnd and "
                       "OnStreamEnd") &&
                 ok;
            host.Finish();
            std::string onCard = ReadBytes(sink);
            std::string recorded = WaveData(ReadBytes(recording));
            printf("       the card played %zu bytes; OnStreamData counted %llu; the recording "
                   "holds %zu\n",
                   onCard.size(), static_cast<unsigned long long>(counted.load()), recorded.size());
            ok = Check(onCard.size() == 176400 && counted == onCard.size(),
                       "OnStreamData handed on every byte the card played") &&
                 ok;
            ok = Check(recorded == onCard,
                       "the recorded file is what the card played, byte for byte") &&
                 ok;
        }
    }
    CoUninitialize();
    return ok;
}

} // namespace demo
