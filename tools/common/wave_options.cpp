#include "tools/wave_options.h"

#include "tools/devices.h"
#include "tools/numbers.h"
#include "tools/wave_format.h"

#include <morlenk/card_choice_text.h>

#include <algorithm>
#include <cstdio>

namespace tools {

void AddStreamOptions(CommandLine& cli, StreamOptions* options, const std::string& handed) {
    // Empty text is refused because an empty device already means the wave mapper.
    cli.Checked(
        "--device DEVICE",
        [options](const std::string& text) {
            options->device = text;
            return !text.empty();
        },
        "a device number, its exact name, or part of one device's name in\n"
        "any letter case (default: the wave mapper); see wavedevs",
        "a device number or name");
    // Only the range is checked here. Whether the size is whole frames depends on the format, so
    // BufferSize tests that later.
    cli.Whole("--buffer-size BYTES", &options->bufferSize, 1, 16u << 20,
              "bytes per buffer, whole frames (default: a tenth of a second)",
              "a number of bytes from 1 to 16 MiB");
    cli.Whole("--buffers N", &options->buffers, 1, 64,
              "buffers queued at once, 1 to 64 (default 4)", "1 to 64");
    cli.Checked(
        "--callback KIND",
        [options](const std::string& text) {
            std::optional<Notifier::Kind> kind = Notifier::ParseKind(text);
            // An unknown kind leaves the earlier choice in place.
            if (kind)
                options->callback = *kind;
            return kind.has_value();
        },
        "how the device tells of " + handed +
            " buffers: null, function, event,\nthread or window (default function)",
        "null, function, event, thread or window");
    cli.Epilog("Progress goes to standard error. The devices are those of the platform root\n"
               "named by $PLATFORM_ROOT.");
}

namespace {

// The two overloads differ in the handle type, by which OpenAny picks between playing and
// recording.
MMRESULT Open(HWAVEOUT* wave, UINT device, const WAVEFORMATEX& format, const Notifier& notifier) {
    return waveOutOpen(wave, device, &format, notifier.Callback(), notifier.Instance(),
                       notifier.OpenFlags());
}

MMRESULT Open(HWAVEIN* wave, UINT device, const WAVEFORMATEX& format, const Notifier& notifier) {
    return waveInOpen(wave, device, &format, notifier.Callback(), notifier.Instance(),
                      notifier.OpenFlags());
}

template <class Handle>
bool OpenAny(Direction direction, const StreamOptions& options, const WAVEFORMATEX& format,
             Notifier* notifier, Handle* wave, std::string* name, std::string* error) {
    UINT device = WAVE_MAPPER;
    if (!ChooseDevice(direction, options.device, &device, error) ||
        !notifier->Setup(options.callback, error))
        return false;
    MMRESULT result = Open(wave, device, format, *notifier);
    *name = DeviceName(direction, device);
    if (result == MMSYSERR_NOERROR)
        return true;
    *error = "cannot open \"" + *name + "\" for " + Describe(format) + ": " + ResultText(result);
    if (std::string hint = morlenk::NoCardChosenHint(result, *name); !hint.empty())
        *error += "\n" + hint;
    return false;
}

} // namespace

bool OpenStream(const StreamOptions& options, const WAVEFORMATEX& format, Notifier* notifier,
                HWAVEOUT* wave, std::string* name, std::string* error) {
    return OpenAny(Direction::Out, options, format, notifier, wave, name, error);
}

bool OpenStream(const StreamOptions& options, const WAVEFORMATEX& format, Notifier* notifier,
                HWAVEIN* wave, std::string* name, std::string* error) {
    return OpenAny(Direction::In, options, format, notifier, wave, name, error);
}

std::function<void(DWORD)> SecondsShown(const std::string& program, const WAVEFORMATEX& format,
                                        double total) {
    // The byte rate is copied, so the format need not outlive the function; it must not be zero.
    // The last second shown lives in the closure, and a copy of the function counts on its own.
    return [program, bytesPerSecond = format.nAvgBytesPerSec, total,
            shown = DWORD(0)](DWORD position) mutable {
        DWORD second = position / bytesPerSecond;
        // At 176400 bytes a second, position 176399 shows nothing and 176400 shows 1. A jump to
        // 529200 shows 3 without 2.
        if (second <= shown)
            return;
        shown = second;
        std::fprintf(stderr, "%s: %lu s of %.2f s\n", program.c_str(), (unsigned long)second,
                     total);
    };
}

DWORD BufferSize(const StreamOptions& options, const WAVEFORMATEX& format, std::string* error) {
    DWORD block = format.nBlockAlign;
    // Dividing by the frame size and multiplying again rounds down to whole frames: 22050 bytes a
    // second in 2-byte frames give 2205, then 1102 frames, then 2204 bytes. At least one frame is
    // kept, because 0 tells the caller of an error.
    if (options.bufferSize == 0)
        return std::max<DWORD>(format.nAvgBytesPerSec / 10 / block, 1) * block;
    // With 4-byte frames 1000 passes and 1002 is refused.
    if (options.bufferSize % block != 0) {
        *error = "--buffer-size must be whole frames: a multiple of " + std::to_string(block) +
                 " bytes for " + Describe(format);
        return 0;
    }
    return DWORD(options.bufferSize);
}

WAVEFORMATEX FormatOptions::Pcm() const {
    // The casts lose nothing for values within the options' limits of 384000, 16 and 8.
    return PcmFormat(DWORD(rate), WORD(bits), WORD(channels));
}

void AddFormatOptions(CommandLine& cli, FormatOptions* options, const std::string& whose) {
    cli.Whole("--rate R", &options->rate, 1000, 384000, whose + "sample rate (default 44100)",
              "a sample rate from 1000 to 384000");
    cli.Checked(
        "--bits B",
        [options](const std::string& text) {
            std::optional<unsigned long> bits = ParseWhole(text, 8, 16);
            // The range alone would let 9 to 15 through.
            if (!bits || (*bits != 8 && *bits != 16))
                return false;
            options->bits = *bits;
            return true;
        },
        whose + "bits per sample, 8 or 16 (default 16)", "8 or 16");
    cli.Whole("--channels C", &options->channels, 1, 8, whose + "channels, 1 to 8 (default 2)",
              "1 to 8");
}

} // namespace tools
