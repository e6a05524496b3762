// channelhost: a host of the exchange area's channels on the command line.
#include "channel_host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
            "  --streams N      end after N streams have closed (default 1)\n"
            "  --timeout-ms MS  give up after MS milliseconds without a wake-up (default: never)\n"
            "  --ready FILE     create FILE once connected, so a script can start the program\n"
            "  --no-watch       sleep at once after every wake-up (for comparisons)\n");
}

int UsageError(const char* why) {
    fprintf(stderr, "channelhost: %s\n", why);
    Usage(stderr);
    return 2;
}

bool Number(const char* text, long* value) {
    char* end = nullptr;
    *value = strtol(text, &end, 10);
    return end && *end == '\0' && end != text;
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
    long streams = 1, timeout = -1;
    double tone = 0;
    bool counter = false, mix = false, watch = true;
    int i = 2;
    if (command == "capture") {
        if (argc < 3 || argv[2][0] == '-')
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
            if (!Number(argv[++i], &streams) || streams < 1)
                return UsageError("--streams needs a positive number");
        } else if (option == "--timeout-ms" && hasValue) {
            if (!Number(argv[++i], &timeout) || timeout < 0)
                return UsageError("--timeout-ms needs a number of milliseconds");
        } else if (option == "--ready" && hasValue) {
            ready = argv[++i];
        } else if (option == "--tone" && hasValue && command == "inject") {
            tone = atof(argv[++i]);
            if (tone <= 0)
                return UsageError("--tone needs a frequency in Hz");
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

    FILE* file = nullptr;
    if (command == "capture" && !(file = fopen(output.c_str(), "wb"))) {
        fprintf(stderr, "channelhost: cannot write %s: %s\n", output.c_str(), strerror(errno));
        return 1;
    }
    channel_host::Host host;
    host.SetWatching(watch);
    bool connected = command == "capture" ? host.ConnectCapture() : host.ConnectInject(mix);
    if (!connected) {
        fprintf(stderr, "channelhost: %s\n", host.error());
        return 1;
    }
    if (!ready.empty())
        if (FILE* flag = fopen(ready.c_str(), "w"))
            fclose(flag);
    DWORD wait = timeout < 0 ? INFINITE : DWORD(timeout);
    bool complete;
    if (command == "capture") {
        unsigned long long bytes = 0;
        channel_host::CaptureSink sink;
        sink.opened = [](morlenk::StreamFormat format) {
            printf("stream opened: %u channels, %u bits, %u Hz\n", format.channels,
                   format.bitsPerSample, format.sampleRate);
            fflush(stdout);
        };
        sink.data = [&](const uint8_t* data, uint32_t size) {
            bytes += fwrite(data, 1, size, file);
        };
        sink.closed = [&] {
            printf("stream closed: %llu bytes captured\n", bytes);
            fflush(stdout);
        };
        complete = host.RunCapture(sink, int(streams), wait);
        fclose(file);
    } else {
        auto source = counter ? channel_host::CounterSource() : channel_host::ToneSource(tone);
        complete = host.RunInject(source, int(streams), wait);
    }
    if (!complete) {
        fprintf(stderr, "channelhost: no wake-up for %ld ms; giving up\n", timeout);
        return 1;
    }
    return 0;
}
