// waverec: records from a wave-in device of the platform root named by
// $PLATFORM_ROOT into a PCM WAV file (docs/wave-api.md).
//
// Exit codes: 0 recorded, 1 a file, a device or the wave API failed, 2 bad usage.
#include "buffer_loop.h"
#include "devices.h"
#include "options.h"
#include "wav_writer.h"

#include <cmath>
#include <cstdio>
#include <iostream>

using namespace wavetool;

namespace {

const char* const kUsageText =
    "usage: waverec [OPTIONS] --seconds N FILE.wav\n"
    "\n"
    "Records N seconds from a wave-in device into a PCM WAV file.\n"
    "\n"
    "Options:\n"
    "  --seconds N         how long to record (fractions allowed)\n"
    "  --rate R            samples a second (default 44100)\n"
    "  --bits B            bits per sample, 8 or 16 (default 16)\n"
    "  --channels C        channels, 1 to 8 (default 2)\n"
    "  --device DEVICE     a device number, its exact name, or part of one device's name in\n"
    "                      any letter case (default: the wave mapper); see wavedevs\n"
    "  --buffer-size BYTES bytes per buffer, whole frames (default: a tenth of a second)\n"
    "  --buffers N         buffers queued at once, 1 to 64 (default 4)\n"
    "  --callback KIND     how the device tells of recorded buffers: null, function, event,\n"
    "                      thread or window (default function)\n"
    "  --help              this text\n"
    "\n"
    "Progress goes to standard error. The devices are those of the platform root\n"
    "named by $PLATFORM_ROOT.\n";

int Usage(const std::string& why) {
    std::cerr << "waverec: " << why << "\n" << kUsageText;
    return kUsage;
}

int Fail(const std::string& why) {
    std::cerr << "waverec: " << why << "\n";
    return kFailed;
}

std::string ValueOr(const Arguments& args, const char* name, const char* fallback) {
    auto found = args.values.find(name);
    return found == args.values.end() ? std::string(fallback) : found->second;
}

} // namespace

int main(int argc, char** argv) {
    Arguments args = ParseArguments(
        argc, argv,
        {"device", "buffer-size", "buffers", "callback", "seconds", "rate", "bits", "channels"},
        {"help"});
    if (args.flags.count("help")) {
        std::cout << kUsageText;
        return kOk;
    }
    if (!args.error.empty())
        return Usage(args.error);
    if (args.operands.size() != 1)
        return Usage(args.operands.empty() ? "which file?" : "one file at a time");
    if (args.values.count("device") && args.values["device"].empty())
        return Usage("--device needs a device number or name");
    if (!args.values.count("seconds"))
        return Usage("how long? --seconds N");
    std::optional<double> seconds = ParsePositive(args.values["seconds"], 86400);
    std::optional<unsigned long> rate = ParseWhole(ValueOr(args, "rate", "44100"), 1000, 384000);
    std::optional<unsigned long> bits = ParseWhole(ValueOr(args, "bits", "16"), 8, 16);
    std::optional<unsigned long> channels = ParseWhole(ValueOr(args, "channels", "2"), 1, 8);
    std::optional<unsigned long> buffers = ParseWhole(ValueOr(args, "buffers", "4"), 1, 64);
    std::optional<Notifier::Kind> kind = Notifier::ParseKind(ValueOr(args, "callback", "function"));
    if (!seconds)
        return Usage("--seconds takes a positive number of seconds");
    if (!rate)
        return Usage("--rate takes a sample rate from 1000 to 384000");
    if (!bits || (*bits != 8 && *bits != 16))
        return Usage("--bits takes 8 or 16");
    if (!channels)
        return Usage("--channels takes 1 to 8");
    if (!buffers)
        return Usage("--buffers takes 1 to 64");
    if (!kind)
        return Usage("--callback takes null, function, event, thread or window");
    WAVEFORMATEX format = PcmFormat(DWORD(*rate), WORD(*bits), WORD(*channels));
    DWORD block = format.nBlockAlign;
    DWORD bufferSize = std::max<DWORD>(format.nAvgBytesPerSec / 10 / block, 1) * block;
    if (args.values.count("buffer-size")) {
        std::optional<unsigned long> size = ParseWhole(args.values["buffer-size"], 1, 16u << 20);
        if (!size)
            return Usage("--buffer-size takes a number of bytes from 1 to 16 MiB");
        if (*size % block != 0)
            return Usage("--buffer-size must be whole frames: a multiple of " +
                         std::to_string(block) + " bytes for " + Describe(format));
        bufferSize = DWORD(*size);
    }
    uint64_t frames = uint64_t(std::llround(*seconds * double(*rate)));
    if (frames * block > 0x7FFFFFFFull)
        return Usage("that is too long for a WAV file");
    const DWORD target = DWORD(frames * block);

    std::string why;
    UINT device = WAVE_MAPPER;
    if (!ChooseDevice(Direction::In, ValueOr(args, "device", ""), &device, &why))
        return Fail(why);
    Notifier notifier;
    if (!notifier.Setup(*kind, &why))
        return Fail(why);
    HWAVEIN wave = nullptr;
    MMRESULT result = waveInOpen(&wave, device, &format, notifier.Callback(), notifier.Instance(),
                                 notifier.OpenFlags());
    std::string name = DeviceName(Direction::In, device);
    if (result != MMSYSERR_NOERROR)
        return Fail("cannot open \"" + name + "\" for " + Describe(format) + ": " +
                    ResultText(result));
    waverec::WavWriter file;
    if (!file.Create(args.operands[0], format, &why)) {
        waveInClose(wave);
        return Fail(why);
    }
    std::fprintf(stderr, "waverec: recording %.2f s (%s) from \"%s\" into \"%s\"\n", *seconds,
                 Describe(format).c_str(), name.c_str(), args.operands[0].c_str());

    WaveStreamCalls calls{
        [&](WAVEHDR* h) { return waveInPrepareHeader(wave, h, sizeof *h); },
        [&](WAVEHDR* h) { return waveInAddBuffer(wave, h, sizeof *h); },
        [&](WAVEHDR* h) { return waveInUnprepareHeader(wave, h, sizeof *h); },
        [&](MMTIME* t) { return waveInGetPosition(wave, t, sizeof *t); },
        [&] { return waveInStart(wave); },
        [&] { return waveInReset(wave); },
    };
    DWORD queued = 0, recorded = 0, shownSecond = 0;
    bool written = true;
    BufferWork work{
        [&](WAVEHDR* h) {
            h->dwBufferLength = std::min(h->dwBufferLength, target - queued);
            queued += h->dwBufferLength;
            return h->dwBufferLength > 0;
        },
        [&](const WAVEHDR& h) {
            written = file.Write(h.lpData, h.dwBytesRecorded);
            recorded += h.dwBytesRecorded;
            return written;
        },
        [&](DWORD position) {
            DWORD second = position / format.nAvgBytesPerSec;
            if (second > shownSecond) {
                shownSecond = second;
                std::fprintf(stderr, "waverec: %lu s of %.2f s\n", (unsigned long)second, *seconds);
            }
        },
    };
    result = RunBuffers(calls, work, notifier, bufferSize, unsigned(*buffers));
    MMRESULT closed = waveInClose(wave);
    bool finished = file.Finish();
    if (result != MMSYSERR_NOERROR)
        return Fail("recording failed: " + ResultText(result));
    if (!written || !finished)
        return Fail("cannot write \"" + args.operands[0] + "\"");
    if (closed != MMSYSERR_NOERROR)
        return Fail("cannot close the device: " + ResultText(closed));
    std::fprintf(stderr, "waverec: done, %lu bytes recorded\n", (unsigned long)recorded);
    return kOk;
}
