// channelhost: a host of the exchange area's channels on the command line.
#include "channel_host.h"

#include <tools/files.h>
#include <tools/numbers.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

void Usage(FILE* out) {
    fprintf(out,
            "usage: channelhost capture OUTPUT [options]\n"
            "       channelhost inject (--tone HZ | --counter) [--mix] [options]\n"
            "capture: writes every byte that programs play into \"Virtual Device Playback\"\n"
            "         to OUTPUT (raw samples), and tells each stream's format.\n"
            "inject:  keeps \"Virtual Device Record\" supplied with a tone or a counting byte\n"
            "         pattern, replacing the real card's input (or mixed with it: --mix).\n"
            "options:\n"
            "  --streams N      end after N streams have closed, 1 to 1000000 (default 1)\n"
            "  --timeout-ms MS  give up after MS milliseconds without a wake-up, 0 to 86400000\n"
            "                   (default: never)\n"
            "  --ready FILE     create FILE once connected, so a script can start the program\n"
            "  --no-watch       sleep at once after every wake-up (for comparisons)\n"
            "A stream whose program is killed ends within about a second. A capture that\n"
            "falls more than a ring (131072 bytes) behind reports each overrun and the bytes\n"
            "lost. Only one host per channel: a second one is refused.\n");
}

int UsageError(const char* why) {
    fprintf(stderr, "channelhost: %s\n", why);
    Usage(stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
        Usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    std::string command = argv[1];
    if (command != "capture" && command != "inject")
        return UsageError(("unknown command '" + command + "'").c_str());
    std::string output, ready;
    unsigned long streams = 1;
    std::optional<unsigned long> timeout;
    double tone = 0;
    bool counter = false, mix = false, watch = true;
    int i = 2;
    if (command == "capture") {
        if (argc < 3 || argv[2][0] == '-' || argv[2][0] == '\0')
            return UsageError("capture needs an OUTPUT file");
        output = argv[2];
        i = 3;
    }
    for (; i < argc; ++i) {
        std::string option = argv[i];
        bool hasValue = i + 1 < argc;
        if (option == "--help" || option == "-h") {
            Usage(stdout);
            return 0;
        } else if (option == "--streams" && hasValue) {
            std::optional<unsigned long> n = tools::ParseWhole(argv[++i], 1, 1000000);
            if (!n)
                return UsageError("--streams takes a number from 1 to 1000000");
            streams = *n;
        } else if (option == "--timeout-ms" && hasValue) {
            timeout = tools::ParseWhole(argv[++i], 0, 86400000);
            if (!timeout)
                return UsageError("--timeout-ms takes a number of milliseconds from 0 to 86400000");
        } else if (option == "--ready" && hasValue) {
            ready = argv[++i];
            if (ready.empty())
                return UsageError("--ready needs a file name");
        } else if (option == "--tone" && hasValue && command == "inject") {
            std::optional<double> hz = tools::ParsePositive(argv[++i], 192000);
            if (!hz)
                return UsageError("--tone takes a frequency above 0 Hz, up to 192000");
            tone = *hz;
        } else if (option == "--counter" && command == "inject") {
            counter = true;
        } else if (option == "--mix" && command == "inject") {
            mix = true;
        } else if (option == "--no-watch") {
            watch = false;
        } else {
            return UsageError(("unknown or incomplete option '" + option + "'").c_str());
        }
    }
    if (command == "inject" && (tone > 0) == counter)
        return UsageError("inject needs exactly one of --tone HZ and --counter");

    // Connected first: a host that is refused must not have emptied its OUTPUT,
    // which may be the first host's.
    channel_host::Host host;
    host.SetWatching(watch);
    bool connected = command == "capture" ? host.ConnectCapture() : host.ConnectInject(mix);
    if (!connected) {
        fprintf(stderr, "channelhost: %s\n", host.error());
        return 1;
    }
    tools::OutputFile file;
    std::string why;
    if (command == "capture" && !file.Create(output, &why)) {
        fprintf(stderr, "channelhost: %s\n", why.c_str());
        return 1;
    }
    if (!ready.empty()) {
        tools::OutputFile flag;
        if (!flag.Create(ready, &why) || !flag.Close(&why)) {
            fprintf(stderr, "channelhost: --ready: %s\n", why.c_str());
            return 1;
        }
    }
    DWORD wait = timeout ? DWORD(*timeout) : INFINITE;
    bool complete;
    bool written = true;
    if (command == "capture") {
        unsigned long long bytes = 0, lost = 0, overruns = 0;
        channel_host::CaptureSink sink;
        sink.opened = [&](morlenk::StreamFormat format) {
            bytes = lost = overruns = 0;
            printf("stream opened: %u channels, %u bits, %u Hz\n", format.channels,
                   format.bitsPerSample, format.sampleRate);
            fflush(stdout);
        };
        sink.data = [&](const uint8_t* data, uint32_t size) {
            if (!written)
                return;
            if (!file.Write(data, size, &why)) {
                written = false;
                host.Stop();
                return;
            }
            bytes += size;
        };
        sink.overrun = [&](uint64_t count) {
            lost += count;
            ++overruns;
            printf("overrun: %llu bytes lost (the host fell more than a ring behind)\n",
                   (unsigned long long)count);
            fflush(stdout);
        };
        sink.abandoned = [](const char* why) {
            printf("stream ended without its close: %s\n", why);
            fflush(stdout);
        };
        sink.closed = [&] {
            if (!written) // the step that failed to write may close the stream too
                return;
            if (overruns)
                printf("stream closed: %llu bytes captured, %llu bytes lost in %llu overruns\n",
                       bytes, lost, overruns);
            else
                printf("stream closed: %llu bytes captured\n", bytes);
            fflush(stdout);
        };
        complete = host.RunCapture(sink, int(streams), wait);
        if (written && !file.Close(&why))
            written = false;
    } else {
        auto source = counter ? channel_host::CounterSource() : channel_host::ToneSource(tone);
        complete = host.RunInject(source, int(streams), wait);
    }
    if (!written) {
        fprintf(stderr, "channelhost: %s; the capture is incomplete\n", why.c_str());
        return 1;
    }
    if (!complete) {
        if (timeout)
            fprintf(stderr, "channelhost: no wake-up for %lu ms; giving up\n", *timeout);
        else
            fprintf(stderr, "channelhost: the channel holds values out of range; giving up\n");
        return 1;
    }
    return 0;
}
