// The options waveplay and waverec share: the device, its buffers and the
// callback kind, and the PCM format of what is generated or recorded.
#pragma once

#include "tools/command_line.h"
#include "tools/notifier.h"

#include <platform/mmsystem.h>

#include <functional>
#include <string>

namespace tools {

struct StreamOptions {
    std::string device;           // empty: the wave mapper
    unsigned long bufferSize = 0; // 0: a tenth of a second
    unsigned long buffers = 4;
    Notifier::Kind callback = Notifier::Kind::Function;
};

// --device, --buffer-size, --buffers and --callback; `handed` says what the
// device tells of ("played", "recorded").
void AddStreamOptions(CommandLine& cli, StreamOptions* options, const std::string& handed);

// Opens the device --device names, with the callback of --callback (set up
// in *notifier), for `format`; *name is the device's name. False with *error
// set: "cannot open "NAME" for FORMAT: reason", or why the device or the
// callback is not to be had.
bool OpenStream(const StreamOptions& options, const WAVEFORMATEX& format, Notifier* notifier,
                HWAVEOUT* wave, std::string* name, std::string* error);
bool OpenStream(const StreamOptions& options, const WAVEFORMATEX& format, Notifier* notifier,
                HWAVEIN* wave, std::string* name, std::string* error);

// Shows "PROGRAM: N s of TOTAL s" on standard error as each second of the
// device's position passes: a BufferWork's progress.
std::function<void(DWORD)> SecondsShown(const std::string& program, const WAVEFORMATEX& format,
                                        double total);

// The bytes per buffer for `format`: --buffer-size in whole frames, or a tenth
// of a second. 0 with *error set when --buffer-size is not whole frames.
DWORD BufferSize(const StreamOptions& options, const WAVEFORMATEX& format, std::string* error);

struct FormatOptions {
    unsigned long rate = 44100;
    unsigned long bits = 16;
    unsigned long channels = 2;

    WAVEFORMATEX Pcm() const;
};

// --rate, --bits and --channels; `whose` starts each explanation ("the
// tone's ") or is empty.
void AddFormatOptions(CommandLine& cli, FormatOptions* options, const std::string& whose);

} // namespace tools
