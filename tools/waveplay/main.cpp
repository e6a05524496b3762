// waveplay: plays a WAV file or a generated tone on a wave-out device of the
// platform root named by $PLATFORM_ROOT, the way programs that use wave
// devices do (docs/wave-api.md).
//
// Exit codes: 0 played, 1 a file, a device or the wave API failed, 2 bad usage.
#include "buffer_loop.h"
#include "devices.h"
#include "options.h"
#include "tone.h"
#include "wav_reader.h"

#include <platform/root.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>

using namespace wavetool;

namespace {

const char* const kUsageText =
    "usage: waveplay [OPTIONS] FILE.wav\n"
    "       waveplay [OPTIONS] --tone HZ [--seconds N] [--rate R] [--bits B] [--channels C]\n"
    "\n"
    "Plays a PCM WAV file, or a sine tone at half of full scale, on a wave-out device.\n"
    "\n"
    "Options:\n"
    "  --device DEVICE     a device number, its exact name, or part of one device's name in\n"
    "                      any letter case (default: the wave mapper); see wavedevs\n"
    "  --buffer-size BYTES bytes per buffer, whole frames (default: a tenth of a second)\n"
    "  --buffers N         buffers queued at once, 1 to 64 (default 4)\n"
    "  --callback KIND     how the device tells of played buffers: null, function, event,\n"
    "                      thread or window (default function)\n"
    "  --tone HZ           play a tone of HZ instead of a file\n"
    "  --seconds N         the tone's length (default 1; fractions allowed)\n"
    "  --rate R            the tone's sample rate (default 44100)\n"
    "  --bits B            the tone's bits per sample, 8 or 16 (default 16)\n"
    "  --channels C        the tone's channels, 1 to 8 (default 2)\n"
    "  --help              this text\n"
    "\n"
    "Progress goes to standard error. The devices are those of the platform root\n"
    "named by $PLATFORM_ROOT.\n";

int Usage(const std::string& why) {
    std::cerr << "waveplay: " << why << "\n" << kUsageText;
    return kUsage;
}

int Fail(const std::string& why) {
    std::cerr << "waveplay: " << why << "\n";
    return kFailed;
}

// What is played: the format, its length in bytes, and a reader of it.
struct Sound {
    WAVEFORMATEX format{};
    DWORD bytes = 0;
    std::string what;
    std::function<DWORD(char*, DWORD)> read;
};

// The tone options, checked; false with *why set.
bool MakeTone(const Arguments& args, Sound* sound, std::unique_ptr<waveplay::Tone>* tone,
              std::string* why) {
    auto value = [&](const char* name, const char* fallback) {
        auto found = args.values.find(name);
        return found == args.values.end() ? std::string(fallback) : found->second;
    };
    std::optional<unsigned long> rate = ParseWhole(value("rate", "44100"), 1000, 384000);
    std::optional<unsigned long> bits = ParseWhole(value("bits", "16"), 8, 16);
    std::optional<unsigned long> channels = ParseWhole(value("channels", "2"), 1, 8);
    std::optional<double> seconds = ParsePositive(value("seconds", "1"), 86400);
    std::optional<double> hz = ParsePositive(value("tone", ""), 192000);
    if (!rate)
        *why = "--rate takes a sample rate from 1000 to 384000";
    else if (!bits || (*bits != 8 && *bits != 16))
        *why = "--bits takes 8 or 16";
    else if (!channels)
        *why = "--channels takes 1 to 8";
    else if (!seconds)
        *why = "--seconds takes a positive number of seconds";
    else if (!hz || *hz >= double(*rate) / 2)
        *why = "--tone takes a frequency above 0 and below half the sample rate";
    if (!why->empty())
        return false;
    sound->format = PcmFormat(DWORD(*rate), WORD(*bits), WORD(*channels));
    uint64_t frames = uint64_t(std::llround(*seconds * double(*rate)));
    if (frames * sound->format.nBlockAlign > 0xFFFFFFFFull) {
        *why = "the tone is too long";
        return false;
    }
    sound->bytes = DWORD(frames * sound->format.nBlockAlign);
    *tone = std::make_unique<waveplay::Tone>(sound->format, *hz, frames);
    sound->read = [t = tone->get()](char* data, DWORD size) { return t->Read(data, size); };
    char text[64];
    std::snprintf(text, sizeof text, "a %g Hz tone", *hz);
    sound->what = text;
    return true;
}

DWORD BufferSize(const Arguments& args, const WAVEFORMATEX& format, std::string* why) {
    DWORD block = format.nBlockAlign;
    auto found = args.values.find("buffer-size");
    if (found == args.values.end())
        return std::max<DWORD>(format.nAvgBytesPerSec / 10 / block, 1) * block;
    std::optional<unsigned long> size = ParseWhole(found->second, 1, 16u << 20);
    if (!size) {
        *why = "--buffer-size takes a number of bytes from 1 to 16 MiB";
        return 0;
    }
    if (*size % block != 0) {
        *why = "--buffer-size must be whole frames: a multiple of " + std::to_string(block) +
               " bytes for " + Describe(format);
        return 0;
    }
    return DWORD(*size);
}

} // namespace

int main(int argc, char** argv) {
    Arguments args = ParseArguments(argc, argv,
                                    {"device", "buffer-size", "buffers", "callback", "tone",
                                     "seconds", "rate", "bits", "channels"},
                                    {"help"});
    if (args.flags.count("help")) {
        std::cout << kUsageText;
        return kOk;
    }
    if (!args.error.empty())
        return Usage(args.error);
    if (args.values.count("device") && args.values["device"].empty())
        return Usage("--device needs a device number or name");
    bool tone = args.values.count("tone");
    if (!tone) {
        for (const char* only : {"seconds", "rate", "bits", "channels"})
            if (args.values.count(only))
                return Usage(std::string("--") + only + " belongs to --tone");
        if (args.operands.size() != 1)
            return Usage(args.operands.empty() ? "which file?" : "one file at a time");
    } else if (!args.operands.empty()) {
        return Usage("a file or --tone, not both");
    }
    std::optional<unsigned long> buffers =
        ParseWhole(args.values.count("buffers") ? args.values["buffers"] : "4", 1, 64);
    if (!buffers)
        return Usage("--buffers takes 1 to 64");
    std::optional<Notifier::Kind> kind =
        Notifier::ParseKind(args.values.count("callback") ? args.values["callback"] : "function");
    if (!kind)
        return Usage("--callback takes null, function, event, thread or window");

    Sound sound;
    std::string why;
    std::unique_ptr<waveplay::Tone> generator;
    waveplay::WavReader file;
    if (tone) {
        if (!MakeTone(args, &sound, &generator, &why))
            return Usage(why);
    } else {
        if (!file.Open(args.operands[0], &why))
            return Fail(why);
        sound.format = file.format();
        sound.bytes = file.dataBytes();
        sound.what = "\"" + args.operands[0] + "\"";
        sound.read = [&file](char* data, DWORD size) { return file.Read(data, size); };
    }
    DWORD bufferSize = BufferSize(args, sound.format, &why);
    if (!bufferSize)
        return Usage(why);

    UINT device = WAVE_MAPPER;
    if (!ChooseDevice(Direction::Out, args.values["device"], &device, &why))
        return Fail(why);
    Notifier notifier;
    if (!notifier.Setup(*kind, &why))
        return Fail(why);
    HWAVEOUT wave = nullptr;
    MMRESULT result = waveOutOpen(&wave, device, &sound.format, notifier.Callback(),
                                  notifier.Instance(), notifier.OpenFlags());
    std::string name = DeviceName(Direction::Out, device);
    if (result != MMSYSERR_NOERROR)
        return Fail("cannot open \"" + name + "\" for " + Describe(sound.format) + ": " +
                    ResultText(result));
    const double seconds = double(sound.bytes) / sound.format.nAvgBytesPerSec;
    std::fprintf(stderr, "waveplay: playing %s (%s, %.2f s) on \"%s\"\n", sound.what.c_str(),
                 Describe(sound.format).c_str(), seconds, name.c_str());

    WaveStreamCalls calls = WaveOutCalls(wave);
    DWORD shownSecond = 0;
    BufferWork work{
        [&](WAVEHDR* h) {
            h->dwBufferLength = sound.read(h->lpData, h->dwBufferLength);
            return h->dwBufferLength > 0;
        },
        [](const WAVEHDR&) { return true; },
        [&](DWORD position) {
            DWORD second = position / sound.format.nAvgBytesPerSec;
            if (second > shownSecond) {
                shownSecond = second;
                std::fprintf(stderr, "waveplay: %lu s of %.2f s\n", (unsigned long)second, seconds);
            }
        },
    };
    result = RunBuffers(calls, work, notifier, bufferSize, unsigned(*buffers));
    MMTIME played{TIME_BYTES};
    waveOutGetPosition(wave, &played, sizeof played);
    MMRESULT closed = waveOutClose(wave);
    if (result != MMSYSERR_NOERROR)
        return Fail("playing failed: " + ResultText(result) +
                    "; the device's reason, if it gave one, is in " +
                    platform::RootFile("debug.log"));
    if (closed != MMSYSERR_NOERROR)
        return Fail("cannot close the device: " + ResultText(closed));
    std::fprintf(stderr, "waveplay: done, %lu bytes played\n", (unsigned long)played.u.cb);
    return kOk;
}
