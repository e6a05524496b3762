// waveplay: plays a WAV file or a generated tone on a wave-out device of the
// platform root named by $PLATFORM_ROOT, the way programs that use wave
// devices do (docs/wave-api.md).
//
// Exit codes: 0 played, 1 a file, a device or the wave API failed, 2 bad usage.
#include "tone.h"

#include <platform/root.h>
#include <tools/buffer_loop.h>
#include <tools/command_line.h>
#include <tools/devices.h>
#include <tools/wav_reader.h>
#include <tools/wave_format.h>
#include <tools/wave_options.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>

using namespace tools;

namespace {

// What is played: the format, its length in bytes, and a reader of it.
struct Sound {
    WAVEFORMATEX format{};
    DWORD bytes = 0;
    std::string what;
    // Fills at most the given number of bytes and returns how many it wrote, 0 at the end. It
    // refers to a tone or file owned elsewhere, which must live as long as this is called.
    std::function<DWORD(char*, DWORD)> read;
};

// The tone, its length checked against the format; false with *why set.
bool MakeTone(double hz, double seconds, const FormatOptions& options, Sound* sound,
              std::unique_ptr<waveplay::Tone>* tone, std::string* why) {
    // At exactly half the rate each sample would fall on a zero of the sine: 4000 Hz at a rate of
    // 8000 gives sin(pi * n), which is silence.
    if (hz >= double(options.rate) / 2) {
        *why = "--tone takes a frequency above 0 and below half the sample rate";
        return false;
    }
    sound->format = options.Pcm();
    // Rounded to the nearest frame: 0.5 s at 11025 Hz is 5512.5, which becomes 5513 frames.
    uint64_t frames = uint64_t(std::llround(seconds * double(options.rate)));
    // The product is taken in 64 bits and checked before it is narrowed to a DWORD. A day at 44100
    // frames a second of 4 bytes each is 15,240,960,000 bytes and is refused.
    if (frames * sound->format.nBlockAlign > 0xFFFFFFFFull) {
        *why = "the tone is too long";
        return false;
    }
    sound->bytes = DWORD(frames * sound->format.nBlockAlign);
    *tone = std::make_unique<waveplay::Tone>(sound->format, hz, frames);
    // std::function needs a callable that can be copied, which a captured unique_ptr would
    // prevent, so the lambda holds a plain pointer and the caller's unique_ptr keeps the tone
    // alive.
    sound->read = [t = tone->get()](char* data, DWORD size) { return t->Read(data, size); };
    char text[64];
    std::snprintf(text, sizeof text, "a %g Hz tone", hz);
    sound->what = text;
    return true;
}

} // namespace

// Usage is checked first, then the tone or file is set up, then the buffer size is chosen, and
// only then is the device opened. A refusal in the earlier steps therefore returns with no device
// to close.
int main(int argc, char** argv) {
    CommandLine cli("waveplay",
                    {"[OPTIONS] FILE.wav",
                     "[OPTIONS] --tone HZ [--seconds N] [--rate R] [--bits B] [--channels C]"},
                    "Plays a PCM WAV file, or a sine tone at half of full scale, on a wave-out "
                    "device.");
    StreamOptions stream;
    AddStreamOptions(cli, &stream, "played");
    double hz = 0, seconds = 1;
    cli.Positive("--tone HZ", &hz, 192000, "play a tone of HZ instead of a file",
                 "a frequency above 0 and below half the sample rate");
    cli.Positive("--seconds N", &seconds, 86400, "the tone's length (default 1; fractions allowed)",
                 "a positive number of seconds");
    FormatOptions format;
    AddFormatOptions(cli, &format, "the tone's ");
    std::vector<std::string> files;
    cli.Operands(&files);
    if (std::optional<int> done = cli.Parse(argc, argv))
        return *done;
    bool tone = cli.Given("--tone");
    if (!tone) {
        // The tone's options have defaults, so their variables can't show whether the user gave
        // them; Given can. Without this check they would be silently ignored for a file.
        for (const char* only : {"--seconds", "--rate", "--bits", "--channels"})
            if (cli.Given(only))
                return cli.Usage(std::string(only) + " belongs to --tone");
        if (files.size() != 1)
            return cli.Usage(files.empty() ? "which file?" : "one file at a time");
    } else if (!files.empty()) {
        return cli.Usage("a file or --tone, not both");
    }

    Sound sound;
    std::string why;
    // Both sources are declared here rather than in the branches below, because sound.read refers
    // to one of them until the buffers have been played.
    std::unique_ptr<waveplay::Tone> generator;
    tools::WavReader file;
    if (tone) {
        if (!MakeTone(hz, seconds, format, &sound, &generator, &why))
            return cli.Usage(why);
    } else {
        if (!file.Open(files[0], &why))
            return cli.Fail(why);
        sound.format = file.format();
        sound.bytes = file.dataBytes();
        sound.what = "\"" + files[0] + "\"";
        sound.read = [&file](char* data, DWORD size) { return file.Read(data, size); };
    }
    DWORD bufferSize = BufferSize(stream, sound.format, &why);
    // A size of 0 means the stream options don't suit the format, with the reason in why.
    if (!bufferSize)
        return cli.Usage(why);

    Notifier notifier;
    HWAVEOUT wave = nullptr;
    std::string name;
    if (!OpenStream(stream, sound.format, &notifier, &wave, &name, &why))
        return cli.Fail(why);
    // Dividing as double keeps the fraction: 132300 bytes at 88200 bytes a second are 1.50 s.
    const double length = double(sound.bytes) / sound.format.nAvgBytesPerSec;
    std::fprintf(stderr, "waveplay: playing %s (%s, %.2f s) on \"%s\"\n", sound.what.c_str(),
                 Describe(sound.format).c_str(), length, name.c_str());

    WaveStreamCalls calls = WaveOutCalls(wave);
    BufferWork work{
        [&](WAVEHDR* h) {
            // The length comes in as the room in the buffer and goes out as the bytes read, so a
            // last, partly filled buffer plays no stale bytes after the sound's end.
            h->dwBufferLength = sound.read(h->lpData, h->dwBufferLength);
            // False once the source has nothing left, which marks the end of the sound.
            return h->dwBufferLength > 0;
        },
        [](const WAVEHDR&) { return true; },
        SecondsShown("waveplay", sound.format, length),
    };
    MMRESULT result = RunBuffers(calls, work, notifier, bufferSize, unsigned(stream.buffers));
    MMTIME played{TIME_BYTES};
    // The position must be asked for before waveOutClose, after which the handle is no longer
    // valid.
    waveOutGetPosition(wave, &played, sizeof played);
    MMRESULT closed = waveOutClose(wave);
    // The device has been closed by now, whatever the outcome. The playing error is reported ahead
    // of a closing error, since the second may only follow from the first.
    if (result != MMSYSERR_NOERROR)
        return cli.Fail("playing failed: " + ResultText(result) +
                        "; the device's reason, if it gave one, is in " +
                        platform::RootFile("debug.log"));
    if (closed != MMSYSERR_NOERROR)
        return cli.Fail("cannot close the device: " + ResultText(closed));
    std::fprintf(stderr, "waveplay: done, %lu bytes played\n", (unsigned long)played.u.cb);
    return kOk;
}
