// vcapture: records what programs play into "Virtual Device Playback" to a
// WAV or raw file, or to standard output for piping, or shows it live; and
// supplies what programs record from "Virtual Device Record" with a WAV file,
// raw PCM from standard input or a tone.
#include "capture_session.h"
#include "injection_session.h"
#include "options.h"

#include <platform/win32.h>
#include <tools/command_line.h>
#include <tools/numbers.h>

#include <pthread.h>
#include <signal.h>

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace {

// Turns the command line into one Options record and hands it to one of five jobs: two card
// listings, the choice of a card, a capture or an injection. Parse fills the record, Check refuses
// options that do not belong together, and CheckFormat settles what an output file holds. Each of
// them returns nullopt to go on or an exit code, which main returns before anything is started.
// Signals are blocked before COM is started, since a thread takes its signal mask from the thread
// that creates it.
constexpr const char* kDescription =
    "Records what programs play into \"Virtual Device Playback\", through the automation\n"
    "server's VirtualDevSource: to OUTPUT, to standard output (-, raw samples), or live on\n"
    "standard error (--monitor). OUTPUT's name says its format: .wav (any letter case) a\n"
    "RIFF WAVE file, .raw or .pcm the samples alone; --format wav|raw says it for any\n"
    "other name. The stream's format is printed on standard error as it opens; each\n"
    "further stream goes to OUTPUT-2.wav (OUTPUT-3 ...), each file finished whole. An\n"
    "existing OUTPUT is replaced only once a stream has given bytes. Ctrl-C, --seconds or\n"
    "--bytes stops, with the file finished. With --card N alone it only chooses the card.\n"
    "\n"
    "With --inject it supplies what programs record from \"Virtual Device Record\", through\n"
    "the server's VirtualDevDest. SOURCE is a PCM WAV file (played by the object itself,\n"
    "its bytes unchanged), - for raw PCM on standard input (its format given by --rate,\n"
    "--bits and --channels), or tone:HZ (a tone in the stream's format). It replaces the\n"
    "card's input, or is mixed into it with --mix. The recording program hears a file or\n"
    "a tone after the ring's half second of lead; raw standard input is read up to a\n"
    "second ahead, so a byte written to it is heard up to a second and a half later.\n"
    "--latency MS keeps the ring MS ahead (a file or tone is heard MS in) and reads\n"
    "standard input no further ahead, handing each read on as it arrives: a live\n"
    "source's byte is heard with the recording program's next buffer; what a source\n"
    "wrote ahead (or before the recording began) is heard first, from the pipe and the\n"
    "read-ahead; a source that falls behind is heard as silence (the card's input with\n"
    "--mix), with a warning, until it catches up. A file or standard input that ends is\n"
    "heard to its end before vcapture stops. Standard error names each stream, and at a\n"
    "terminal shows the progress and the level on one live line.";

// Raw samples carry no header, so both ends of a pipe must name the same format: 44100 Hz, 16 bits
// and 2 channels make 44100 * 4 = 176400 bytes a second.
constexpr const char* kExamples =
    "Examples:\n"
    "  vcapture captured.wav                          capture until Ctrl-C\n"
    "  vcapture --seconds 10 ten.wav                  the first ten seconds\n"
    "  vcapture --seconds 10 - | sox -t raw -r 44100 -e signed -b 16 -c 2 - piped.flac\n"
    "  vcapture --list-cards                          then vcapture --card N to choose one\n"
    "  vcapture --inject speech.wav                   play a file into the next recording\n"
    "  vcapture --inject speech.wav --memory --loop   from memory, again and again\n"
    "  vcapture --inject tone:440 --mix               a tone over the card's input\n"
    "  sox music.flac -t raw -r 44100 -e signed -b 16 -c 2 - | \\\n"
    "      vcapture --inject - --rate 44100 --bits 16 --channels 2\n"
    "  vcapture --inject speech.wav --wait 5          fail unless a recording runs within 5 s\n"
    "  sox -d -t raw -r 44100 -e signed -b 16 -c 2 - | \\\n"
    "      vcapture --inject - --latency 20           a live source, heard with the next buffer";

// The name must be longer than the extension, so a bare ".wav" does not count as one, while
// "a.WAV" does; the length test also keeps the pointer from starting before the name.
bool EndsWith(const std::string& name, const char* extension) {
    size_t length = strlen(extension);
    return name.size() > length && strcasecmp(name.c_str() + name.size() - length, extension) == 0;
}

// OUTPUT's format: --format, else its extension; nothing is guessed.
std::optional<int> CheckFormat(const tools::CommandLine& cli, const std::string& format,
                               Options* options) {
    const std::string& output = options->output;
    // An empty output gets this far only with --monitor, because Check has turned the other cases
    // away. Both kinds keep options->wav at its default, false.
    if (output.empty() || output == "-") {
        // "--format raw" passes, as it asks for what standard output gets anyway.
        if (format == "wav")
            return cli.Usage("standard output and --monitor take raw samples, not --format wav");
        return std::nullopt;
    }
    // A given format beats the extension: "--format raw take.wav" writes the samples alone into
    // take.wav.
    if (!format.empty())
        options->wav = format == "wav";
    else if (EndsWith(output, ".wav"))
        options->wav = true;
    else if (!EndsWith(output, ".raw") && !EndsWith(output, ".pcm"))
        return cli.Usage("cannot tell the format of \"" + output +
                         "\": name it .wav (RIFF WAVE) or .raw or .pcm (raw samples), or give "
                         "--format wav or --format raw");
    // For .raw and .pcm nothing had to be set: wav is false unless a branch above made it true.
    return std::nullopt;
}

// Makes sense of what the parser took; nullopt to go on, else the exit code.
std::optional<int> Check(const tools::CommandLine& cli, const std::vector<std::string>& operands,
                         const std::string& format, Options* options) {
    // The tests run from the narrowest job to the widest: listing, injection, monitor, then
    // capture. Each block returns, so the later ones can rely on the earlier kinds being ruled
    // out.
    if (operands.size() > 1)
        return cli.Usage("one OUTPUT at a time");
    if (!operands.empty())
        options->output = operands[0];
    // Asks whether the options were given; the byte count and the seconds say "no limit" with 0.
    bool limited = cli.Given("--seconds") || cli.Given("--bytes");
    if (options->listCards || options->listRecordCards) {
        if (options->listCards && options->listRecordCards)
            return cli.Usage("--list-cards or --list-record-cards, one at a time");
        // Card 0 is a real choice, and -1 stands for none given, hence >= 0 and not a test for
        // nonzero.
        if (options->card >= 0)
            return cli.Usage("--list-cards only lists; choose with --card N on its own");
        if (!operands.empty() || !options->inject.empty() || options->monitor)
            return cli.Usage("--list-cards and --list-record-cards only list");
        return std::nullopt;
    }
    // Rate, bits and channels are tested as one group, since they make sense only for raw samples
    // on standard input.
    bool rawFormatGiven = cli.Given("--rate") || cli.Given("--bits") || cli.Given("--channels");
    if (!options->inject.empty()) {
        if (options->monitor || !options->output.empty())
            return cli.Usage("--inject supplies the record device; give no OUTPUT or --monitor");
        if (limited || cli.Given("--format"))
            return cli.Usage("--seconds, --bytes and --format go with a capture, not --inject");
        const std::string tone = "tone:";
        // rfind from position 0 can match only at the start, so it is a prefix test. "tone:440"
        // leaves "440" to parse, with 100000 Hz as the upper bound. A file whose name begins with
        // "tone:" must be given with a path, such as "./tone:x".
        if (options->inject.rfind(tone, 0) == 0) {
            std::optional<double> hz =
                tools::ParsePositive(options->inject.substr(tone.size()), 1e5);
            if (!hz)
                return cli.Usage("tone:HZ needs a frequency in hertz, such as tone:440");
            // toneHz stays 0 for every other source, and the test for a file below depends on
            // that.
            options->toneHz = *hz;
        }
        // Whatever is neither a tone nor "-" is taken as a file name; whether that file exists is
        // not looked at here.
        bool file = options->toneHz == 0 && options->inject != "-";
        if ((options->loop || options->memory) && !file)
            return cli.Usage("--loop and --memory play a WAV file, not " + options->inject);
        if (rawFormatGiven && options->inject != "-")
            return cli.Usage("--rate, --bits and --channels describe raw standard input "
                             "(--inject -); a WAV file or a tone has its own format");
        // --wait, --latency and --mix are accepted with each of the three kinds of source.
        return std::nullopt;
    }
    // No injection from here on, so what follows concerns only --monitor, an OUTPUT or the bare
    // choice of a card.
    if (options->monitor && (limited || cli.Given("--format")))
        return cli.Usage("--monitor writes nothing: no --seconds, --bytes or --format");
    // Uses Given for --wait and --latency, while the flags can be read directly because they start
    // as false.
    if (options->memory || options->mix || options->loop || rawFormatGiven || cli.Given("--wait") ||
        cli.Given("--latency"))
        return cli.Usage("--memory, --mix, --loop, --wait, --latency, --rate, --bits and "
                         "--channels go with --inject");
    if (options->monitor && !options->output.empty())
        return cli.Usage("--monitor writes nothing; give no OUTPUT");
    if (!options->monitor && options->output.empty()) {
        // "vcapture --card 2" ends here with output, inject and monitor all unset, which is the
        // combination main recognises as the choice of a card. A limit or a format shows that a
        // capture was meant, so its missing OUTPUT is reported instead.
        if (options->card >= 0 && !limited && !cli.Given("--format"))
            return std::nullopt; // only the choice of card
        return cli.Usage("give an OUTPUT file, - for standard output, --monitor or --inject");
    }
    return CheckFormat(cli, format, options);
}

// Registers each option with the place its value goes to, parses, then moves the values held in
// locals into options. Those locals must live until cli.Parse has run, because the parser holds
// pointers to them.
std::optional<int> Parse(int argc, char** argv, Options* options) {
    tools::CommandLine cli("vcapture",
                           {"[OPTIONS] OUTPUT", "[OPTIONS] -", "--monitor [OPTIONS]",
                            "--inject SOURCE [OPTIONS]", "--list-cards | --list-record-cards",
                            "--card N"},
                           kDescription);
    std::vector<std::string> operands;
    cli.Operands(&operands);
    cli.Flag("--monitor", &options->monitor, "show the captured stream live, write nothing");
    cli.Flag("--list-cards", &options->listCards, "list the real sound cards that can play");
    cli.Flag("--list-record-cards", &options->listRecordCards,
             "list the real sound cards that can record");
    // Kept apart from options->card, whose -1 for "not given" an unsigned number cannot express.
    unsigned long card = 0;
    cli.Whole("--card N", &card, 0, 1000,
              "play the virtual device through card N of --list-cards (with --inject:\n"
              "record through card N of --list-record-cards); stored, takes effect at\n"
              "the next stream",
              "a card number (see --list-cards)");
    cli.Checked(
        "--mode MODE",
        [options](const std::string& text) {
            // The mode is set before the text is judged: any text but "multi" gives
            // SingleThreaded, and the result below then refuses whatever is not one of the two
            // words.
            options->mode = text == "multi" ? MultiThreaded : SingleThreaded;
            return text == "single" || text == "multi";
        },
        "events through this program's window messages (single, the default) or\n"
        "on the object's worker thread (multi)",
        "single or multi");
    // The lowest value accepted is 1, so a 0 left here means that no limit on streams was given.
    unsigned long streams = 0;
    cli.Whole("--streams N", &streams, 1, 1000000, "stop after N streams have ended",
              "a positive number");
    // Not part of Options: only CheckFormat needs the text, and what it decides is kept as
    // options->wav.
    std::string format;
    cli.Checked(
        "--format FORMAT",
        [&format](const std::string& text) {
            format = text;
            return text == "wav" || text == "raw";
        },
        "OUTPUT as a RIFF WAVE file (wav) or the samples alone (raw),\n"
        "whatever its name (default: from its extension)",
        "wav or raw");
    cli.Positive("--seconds S", &options->seconds, 1e9,
                 "stop after S seconds of audio, the file finished",
                 "a positive number of seconds");
    // A local of the parser's own type, since uint64_t can be a different type of the same size,
    // whose address would not fit.
    unsigned long long bytes = 0;
    cli.Number("--bytes N", &bytes, 1, ~0ull, "stop after N bytes of audio, the file finished",
               "a positive number of bytes");
    cli.Text("--ready FILE", &options->ready, "create FILE once connected, for scripts");
    cli.Flag("--quiet", &options->quiet, "no progress and no stream messages");
    cli.Flag("--verbose", &options->verbose, "also print the object's notifications");

    const std::string injection = "Injection";
    cli.Text("--inject SOURCE", &options->inject,
             "supply \"Virtual Device Record\" from FILE.wav, - (raw PCM on\n"
             "standard input) or tone:HZ")
        ->group(injection);
    cli.Flag("--memory", &options->memory,
             "load the file into a MemoryFile and play it with PlayFromMemory")
        ->group(injection);
    cli.Flag("--mix", &options->mix, "mix into the card's input instead of replacing it")
        ->group(injection);
    cli.Flag("--loop", &options->loop, "play the file again each time it ends")->group(injection);
    cli.Positive("--wait SECONDS", &options->waitSeconds, 86400,
                 "fail when no program records from \"Virtual Device Record\" within\n"
                 "SECONDS (default: wait until one does)",
                 "a positive number of seconds")
        ->group(injection);
    // As with the streams, 0 lies outside the accepted range and so keeps its meaning of "use the
    // defaults".
    unsigned long latency = 0;
    cli.Whole("--latency MS", &latency, 1, 500,
              "keep the ring only MS milliseconds ahead of the recording program,\n"
              "and read standard input no further ahead, handing it on as it comes\n"
              "(default: the ring's half second, a second of standard input); MS\n"
              "must be at least the recording program's buffer",
              "milliseconds from 1 to 500")
        ->group(injection);
    tools::AddFormatOptions(cli, &options->raw, "raw standard input's ");
    // AddFormatOptions registers these three itself, so they are looked up by name to join the
    // injection group. This has to come after that call, or there is nothing to find.
    for (const char* name : {"--rate", "--bits", "--channels"})
        cli.app().get_option(name)->group(injection);
    cli.Epilog(kExamples);
    // A value here is the exit code of a command line that is already dealt with; the checks below
    // are then skipped.
    if (std::optional<int> done = cli.Parse(argc, argv))
        return done;
    // Copied only when given: without this test the local's 0 would turn "no choice" into card 0.
    if (cli.Given("--card"))
        options->card = long(card);
    options->streams = long(streams);
    options->latencyMs = long(latency);
    options->bytes = bytes;
    return Check(cli, operands, format, options);
}

// Ctrl-C, a hang-up and a termination end the message loop of this thread.
void WatchSignals(DWORD mainThread) {
    // The three signals are blocked and then waited for, so no handler runs in the middle of other
    // work. A blocked signal stays pending until sigwait takes it, even if it comes before the
    // watcher is running.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr); // every later thread too
    // The lambda copies the set and the thread number, because this function returns while the
    // thread is still waiting. It is detached since the wait may never end and must not hold up
    // the exit.
    std::thread([signals, mainThread] {
        int signal = 0;
        // WM_QUIT makes GetMessage return 0, so the main thread leaves its loop by the ordinary
        // way out and can still finish its work there.
        if (sigwait(&signals, &signal) == 0)
            PostThreadMessageA(mainThread, WM_QUIT, 0, 0);
    }).detach();
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    // Usage errors end here, before signals, COM or any device are touched.
    if (std::optional<int> done = Parse(argc, argv, &options))
        return *done;
    signal(SIGPIPE, SIG_IGN); // a reader that goes away is a write error
    // Called on the main thread, whose number the watcher needs, and ahead of CoInitialize, so
    // that threads started from there on inherit the blocked signals.
    WatchSignals(GetCurrentThreadId());
    if (FAILED(CoInitialize(nullptr))) {
        fprintf(stderr, "vcapture: COM cannot be started on this thread\n");
        return tools::kFailed;
    }
    // The order matters: the listings come first, then the card choice, recognised by having no
    // source, no output and no monitor. After that an empty inject means capture, and anything
    // else is injection.
    int code = options.listCards         ? ListPlaybackCards()
               : options.listRecordCards ? ListRecordCards()
               : options.inject.empty() && options.output.empty() && !options.monitor
                   ? ChoosePlaybackCard(options.card)
               : options.inject.empty() ? RunCapture(options)
                                        : RunInjection(options);
    // Reached only after CoInitialize succeeded, so the two calls stay paired; the code is held in
    // a variable so that COM ends after the session and before the return.
    CoUninitialize();
    return code;
}
