// waverec: records from a wave-in device of the platform root named by
// $PLATFORM_ROOT into a PCM WAV file (docs/wave-api.md).
//
// Exit codes: 0 recorded, 1 a file, a device or the wave API failed, 2 bad usage.
#include <tools/buffer_loop.h>
#include <tools/command_line.h>
#include <tools/devices.h>
#include <tools/wav_writer.h>
#include <tools/wave_format.h>
#include <tools/wave_options.h>

#include <cmath>
#include <cstdio>

using namespace tools;

// Checks the command line, works out the exact number of bytes to record, and lets RunBuffers move
// them from the device to the file through two callbacks: one sizes each buffer before it is
// queued, the other writes it once filled. The device is opened before the file is created, so a
// device that fails leaves no file behind.
int main(int argc, char** argv) {
    CommandLine cli("waverec", {"[OPTIONS] --seconds N FILE.wav"},
                    "Records N seconds from a wave-in device into a PCM WAV file.");
    double seconds = 0;
    cli.Positive("--seconds N", &seconds, 86400, "how long to record (fractions allowed)",
                 "a positive number of seconds");
    FormatOptions formatOptions;
    AddFormatOptions(cli, &formatOptions, "");
    StreamOptions stream;
    AddStreamOptions(cli, &stream, "recorded");
    std::vector<std::string> files;
    cli.Operands(&files);
    if (std::optional<int> done = cli.Parse(argc, argv))
        return *done;
    if (files.size() != 1)
        return cli.Usage(files.empty() ? "which file?" : "one file at a time");
    if (!cli.Given("--seconds"))
        return cli.Usage("how long? --seconds N");
    std::string why;
    WAVEFORMATEX format = formatOptions.Pcm();
    DWORD block = format.nBlockAlign;
    DWORD bufferSize = BufferSize(stream, format, &why);
    if (!bufferSize)
        return cli.Usage(why);
    // Rounds to whole frames first, so the byte count is a multiple of the block: 0.5 s at 44100
    // Hz is 22050 frames, or 88200 bytes at 4 bytes a frame.
    uint64_t frames = uint64_t(std::llround(seconds * double(formatOptions.rate)));
    // The limit is the largest signed 32-bit number, which also keeps the cast to DWORD below from
    // cutting anything off.
    if (frames * block > 0x7FFFFFFFull)
        return cli.Usage("that is too long for a WAV file");
    const DWORD target = DWORD(frames * block);

    Notifier notifier;
    HWAVEIN wave = nullptr;
    std::string name;
    if (!OpenStream(stream, format, &notifier, &wave, &name, &why))
        return cli.Fail(why);
    WavWriter file;
    if (!file.Create(files[0], format, &why)) {
        waveInClose(wave);
        return cli.Fail(why);
    }
    std::fprintf(stderr, "waverec: recording %.2f s (%s) from \"%s\" into \"%s\"\n", seconds,
                 Describe(format).c_str(), name.c_str(), files[0].c_str());

    WaveStreamCalls calls = WaveInCalls(wave);
    DWORD queued = 0, recorded = 0;
    bool written = true;
    BufferWork work{
        [&](WAVEHDR* h) {
            // Shortens the last buffer to what is left. For 88200 bytes in buffers of 32768, the
            // sizes are 32768, 32768 and 22664; the next one gets 0 and false. queued never passes
            // target, so the subtraction cannot wrap.
            h->dwBufferLength = std::min(h->dwBufferLength, target - queued);
            queued += h->dwBufferLength;
            return h->dwBufferLength > 0;
        },
        [&](const WAVEHDR& h) {
            written = file.Write(h.lpData, h.dwBytesRecorded);
            recorded += h.dwBytesRecorded;
            return written;
        },
        SecondsShown("waverec", format, seconds),
    };
    MMRESULT result = RunBuffers(calls, work, notifier, bufferSize, unsigned(stream.buffers));
    // Device and file are both closed before any result is judged, so a failed recording still
    // ends its chunks.
    MMRESULT closed = waveInClose(wave);
    bool finished = file.Finish();
    if (result != MMSYSERR_NOERROR)
        return cli.Fail("recording failed: " + ResultText(result));
    if (!written || !finished)
        return cli.Fail("cannot write \"" + files[0] + "\"");
    if (closed != MMSYSERR_NOERROR)
        return cli.Fail("cannot close the device: " + ResultText(closed));
    std::fprintf(stderr, "waverec: done, %lu bytes recorded\n", (unsigned long)recorded);
    return kOk;
}
