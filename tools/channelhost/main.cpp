// channelhost: a host of the exchange area's channels on the command line.
#include <channelhost/channel_host.h>

#include <tools/command_line.h>
#include <tools/commands.h>
#include <tools/files.h>
#include <tools/numbers.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

const char* const kDescription =
    "capture: writes every byte that programs play into \"Virtual Device Playback\"\n"
    "         to OUTPUT (raw samples), and tells each stream's format.\n"
    "inject:  keeps \"Virtual Device Record\" supplied with a tone or a counting byte\n"
    "         pattern, replacing the real card's input (or mixed with it: --mix).";

const char* const kEpilog =
    "A stream whose program is killed ends within about a second. A capture that\n"
    "falls more than a ring (131072 bytes) behind reports each overrun and the bytes\n"
    "lost. Only one host per channel: a second one is refused.";

// Parsing fills this through pointers and references held by the command line, so it must outlive
// the Parse call; Run then only reads it.
struct HostOptions {
    std::string command; // "capture" or "inject"
    std::string output, ready;
    unsigned long streams = 1;
    // Kept empty rather than zero when not given, because 0 is a valid timeout: it gives up at
    // once if no signal is waiting.
    std::optional<unsigned long> timeout;
    double tone = 0;
    bool counter = false, mix = false, noWatch = false;
};

// The options of both commands.
void AddCommonOptions(tools::CommandLine& cli, HostOptions* options) {
    cli.Whole("--streams N", &options->streams, 1, 1000000,
              "end after N streams have closed, 1 to 1000000 (default 1)",
              "a number from 1 to 1000000");
    // Whole cannot write into an optional, so this option parses for itself. A refused text leaves
    // the optional empty, but Parse then returns an exit code and Run is never reached with it.
    cli.Checked(
        "--timeout-ms MS",
        [options](const std::string& text) {
            options->timeout = tools::ParseWhole(text, 0, 86400000);
            return options->timeout.has_value();
        },
        "give up after MS milliseconds without a wake-up, 0 to 86400000\n(default: never)",
        "a number of milliseconds from 0 to 86400000");
    cli.Checked(
        "--ready FILE",
        [options](const std::string& text) {
            options->ready = text;
            return !text.empty();
        },
        "create FILE once connected, so a script can start the program", "a file name");
    cli.Flag("--no-watch", &options->noWatch,
             "sleep at once after every wake-up (for comparisons)");
    cli.Epilog(kEpilog);
}

int Run(const tools::CommandLine& cli, const HostOptions& options);

int Capture(const std::vector<std::string>& args) {
    tools::CommandLine cli("channelhost", {"capture OUTPUT [options]"}, kDescription);
    HostOptions options;
    options.command = "capture";
    AddCommonOptions(cli, &options);
    std::vector<std::string> operands;
    cli.Operands(&operands);
    // A value here is an exit code: the help was shown or the arguments were refused. Only an
    // empty result lets the command go on.
    if (std::optional<int> done = cli.Parse(args))
        return *done;
    if (operands.empty() || operands[0].empty())
        return cli.Usage("capture needs an OUTPUT file");
    if (operands.size() > 1)
        return cli.Usage("capture takes one OUTPUT file, not \"" + operands[1] + "\" too");
    options.output = operands[0];
    return Run(cli, options);
}

int Inject(const std::vector<std::string>& args) {
    tools::CommandLine cli("channelhost", {"inject (--tone HZ | --counter) [--mix] [options]"},
                           kDescription);
    HostOptions options;
    options.command = "inject";
    cli.Positive("--tone HZ", &options.tone, 192000, "supply a sine tone of HZ",
                 "a frequency above 0 Hz, up to 192000");
    cli.Flag("--counter", &options.counter, "supply a counting byte pattern");
    cli.Flag("--mix", &options.mix, "mix into the real card's input instead of replacing it");
    AddCommonOptions(cli, &options);
    if (std::optional<int> done = cli.Parse(args))
        return *done;
    // Equal means both or neither. With --tone and --counter the test is true == true, with
    // neither it is false == false, and both are refused. Given is asked instead of looking at the
    // tone's value.
    if (cli.Given("--tone") == options.counter)
        return cli.Usage("inject needs exactly one of --tone HZ and --counter");
    return Run(cli, options);
}

int Run(const tools::CommandLine& cli, const HostOptions& options) {
    const std::string& command = options.command;
    const std::string& output = options.output;
    const std::string& ready = options.ready;
    const std::optional<unsigned long>& timeout = options.timeout;
    bool counter = options.counter, mix = options.mix, watch = !options.noWatch;
    double tone = options.tone;
    unsigned long streams = options.streams;

    // Connected first: a host that is refused must not have emptied its OUTPUT,
    // which may be the first host's.
    channel_host::Host host;
    host.SetWatching(watch);
    // Each return below leaves through the host's destructor, which writes generation 0 and gives
    // up the channel's marker.
    bool connected = command == "capture" ? host.ConnectCapture() : host.ConnectInject(mix);
    if (!connected) {
        return cli.Fail(host.error());
    }
    tools::OutputFile file;
    std::string why;
    if (command == "capture" && !file.Create(output, &why)) {
        return cli.Fail(why);
    }
    // Comes after the connection and the creation of OUTPUT, so a script that sees this file can
    // start its program without losing the beginning. The file stays empty; only its existence
    // counts.
    if (!ready.empty()) {
        tools::OutputFile flag;
        if (!flag.Create(ready, &why) || !flag.Close(&why)) {
            return cli.Fail("--ready: " + why);
        }
    }
    // The parser caps the timeout at 86400000, which fits a DWORD and stays below INFINITE
    // (4294967295), so no given number can turn into an endless wait.
    DWORD wait = timeout ? DWORD(*timeout) : INFINITE;
    bool complete;
    bool written = true;
    if (command == "capture") {
        unsigned long long bytes = 0, lost = 0, overruns = 0;
        // RunCapture calls these callbacks on this thread, inside its read steps, so they share
        // the local counters, the file and the failure text without a lock. The locals must
        // outlive the run.
        channel_host::CaptureSink sink;
        sink.opened = [&](morlenk::StreamFormat format) {
            // The counts start again with each stream but the file does not: with --streams 2 the
            // second stream's bytes follow the first's in OUTPUT.
            bytes = lost = overruns = 0;
            printf("stream opened: %u channels, %u bits, %u Hz\n", format.channels,
                   format.bitsPerSample, format.sampleRate);
            fflush(stdout);
        };
        sink.data = [&](const uint8_t* data, uint32_t size) {
            // One read step can deliver several parts, and Stop only takes effect once that step
            // is over. Parts after a failed write are dropped, so the file has no hole in its
            // middle and the first failure's text is kept.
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
        // The parameter hides the outer failure text, so a stream that was abandoned does not
        // overwrite the reason of a failed write.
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
        // A failing close makes the capture incomplete just as a failing write does. After a
        // failed write the close is skipped, so that its message cannot replace the first one.
        if (written && !file.Close(&why))
            written = false;
    } else {
        auto source = counter ? channel_host::CounterSource() : channel_host::ToneSource(tone);
        complete = host.RunInject(source, int(streams), wait);
    }
    // Tested before completeness: a failed write stops the run, which then usually returns false
    // as well, and the message would otherwise blame the channel or the timeout.
    if (!written) {
        return cli.Fail(why + "; the capture is incomplete");
    }
    if (!complete) {
        if (timeout)
            return cli.Fail("no wake-up for " + std::to_string(*timeout) + " ms; giving up");
        // Without a timeout a run cannot time out, and a failed write has returned above. What is
        // left is RunInject leaving its loop because the ring size exceeds BUFFER_SIZE.
        return cli.Fail("the channel holds values out of range; giving up");
    }
    return tools::kOk;
}

} // namespace

int main(int argc, char** argv) {
    tools::CommandLine cli(
        "channelhost",
        {"capture OUTPUT [options]", "inject (--tone HZ | --counter) [--mix] [options]"},
        std::string(kDescription) + "\n\nchannelhost COMMAND --help shows "
                                    "the options of one command.");
    // Only gives the general help something to bind to. Capture and Inject each build their own
    // command line and options, so values stored here reach neither.
    HostOptions shown; // listed in the general help; they follow the command
    AddCommonOptions(cli, &shown);
    return tools::RunCommand(cli, {{"capture", Capture}, {"inject", Inject}}, argc, argv);
}
