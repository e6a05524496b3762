// vcapture: records what programs play into "Virtual Device Playback" to a
// WAV or raw file, or to standard output for piping, or shows it live; and
// supplies what programs record from "Virtual Device Record" with a WAV file,
// raw PCM from standard input or a tone.
#include "capture_session.h"
#include "injection_session.h"
#include "options.h"

#include <CLI/CLI.hpp>
#include <platform/win32.h>

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

constexpr const char* kUsage =
    "usage: vcapture [options] OUTPUT            record to OUTPUT (.wav: RIFF WAVE, else raw)\n"
    "       vcapture [options] -                 raw samples to standard output\n"
    "       vcapture --monitor [options]         show the stream live, write nothing\n"
    "       vcapture --inject SOURCE [options]   supply \"Virtual Device Record\"\n"
    "       vcapture --list-cards | --list-record-cards\n";

constexpr const char* kDescription =
    "Records what programs play into \"Virtual Device Playback\", through the automation\n"
    "server's VirtualDevSource, or supplies what programs record from \"Virtual Device\n"
    "Record\" through its VirtualDevDest. The stream's format is printed on standard error\n"
    "as it opens; a second captured stream goes to OUTPUT-2.wav (OUTPUT-3 ...). Ctrl-C\n"
    "stops, with the file finished.\n"
    "\n"
    "Injection: SOURCE is a PCM WAV file (played by the object itself, its bytes unchanged),\n"
    "- for raw PCM on standard input (its format given by --rate, --bits and --channels),\n"
    "or tone:HZ (a tone in the stream's format). It replaces the card's input, or is mixed\n"
    "into it with --mix. The program hears it half a second after it was written (the\n"
    "ring's length); a file or standard input that ends is heard to its end before\n"
    "vcapture stops. Standard error shows each stream, and at a terminal the progress and\n"
    "the level on one live line.";

constexpr const char* kExamples =
    "examples:\n"
    "  vcapture captured.wav                          capture until Ctrl-C\n"
    "  vcapture - | sox -t raw -r 44100 -e signed -b 16 -c 2 - piped.flac\n"
    "  vcapture --inject speech.wav                   play a file into the next recording\n"
    "  vcapture --inject speech.wav --memory --loop   from memory, again and again\n"
    "  vcapture --inject tone:440 --mix               a tone over the microphone\n"
    "  sox music.flac -t raw -r 44100 -e signed -b 16 -c 2 - | \\\n"
    "      vcapture --inject - --rate 44100 --bits 16 --channels 2\n"
    "  vcapture --inject speech.wav --wait 5          fail unless a recording runs within 5 s";

int UsageError(const std::string& why) {
    fprintf(stderr, "vcapture: %s\n%sRun vcapture --help for more.\n", why.c_str(), kUsage);
    return 2;
}

// Makes sense of what the parser took; -1 to go on, else the exit code.
int Check(Options* options, bool rawFormatGiven) {
    if (options->listCards || options->listRecordCards)
        return -1;
    if (!options->inject.empty()) {
        if (options->monitor || !options->output.empty())
            return UsageError("--inject supplies the record device; give no OUTPUT or --monitor");
        const std::string tone = "tone:";
        if (options->inject.rfind(tone, 0) == 0) {
            char* end = nullptr;
            options->toneHz = strtod(options->inject.c_str() + tone.size(), &end);
            if (*end != '\0' || !(options->toneHz > 0 && options->toneHz < 100000))
                return UsageError("tone:HZ needs a frequency in hertz, such as tone:440");
        }
        bool file = options->toneHz == 0 && options->inject != "-";
        if ((options->loop || options->memory) && !file)
            return UsageError("--loop and --memory play a WAV file, not " + options->inject);
        if (rawFormatGiven && options->inject != "-")
            return UsageError("--rate, --bits and --channels describe raw standard input "
                              "(--inject -); a WAV file or a tone has its format");
        return -1;
    }
    if (options->memory || options->mix || options->loop || rawFormatGiven ||
        options->waitSeconds > 0)
        return UsageError("--memory, --mix, --loop, --wait, --rate, --bits and --channels go "
                          "with --inject");
    if (options->monitor && !options->output.empty())
        return UsageError("--monitor writes nothing; give no OUTPUT");
    if (!options->monitor && options->output.empty())
        return UsageError("give an OUTPUT file, - for standard output, --monitor or --inject");
    return -1;
}

int Parse(int argc, char** argv, Options* options) {
    CLI::App app(std::string(kUsage) + "\n" + kDescription, "vcapture");
    app.footer(kExamples);
    app.add_option("OUTPUT", options->output, "the capture's file, or - for standard output");
    app.add_flag("--monitor", options->monitor, "show the captured stream live, write nothing");
    app.add_flag("--list-cards", options->listCards, "list the real sound cards that can play");
    app.add_flag("--list-record-cards", options->listRecordCards,
                 "list the real sound cards that can record");
    app.add_option("--card", options->card,
                   "play the virtual device through card N of --list-cards (with --inject: "
                   "record through card N of --list-record-cards); stored, takes effect at "
                   "the next stream")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--mode", options->mode,
                   "events through this program's window messages (single, the default) or on "
                   "the object's worker thread (multi)")
        ->transform(CLI::CheckedTransformer(std::map<std::string, STREAM_MODE>{
            {"single", SingleThreaded}, {"multi", MultiThreaded}}));
    app.add_option("--streams", options->streams, "stop after N streams have ended")
        ->check(CLI::PositiveNumber);
    app.add_option("--ready", options->ready, "create FILE once connected, for scripts");
    app.add_flag("--quiet", options->quiet, "no progress and no stream messages");
    app.add_flag("--verbose", options->verbose, "also print the object's notifications");

    app.add_option("--inject", options->inject,
                   "supply \"Virtual Device Record\" from FILE.wav, - (raw PCM on standard "
                   "input) or tone:HZ");
    app.add_flag("--memory", options->memory,
                 "load the file into a MemoryFile and play it with PlayFromMemory");
    app.add_flag("--mix", options->mix, "mix into the card's input instead of replacing it");
    app.add_flag("--loop", options->loop, "play the file again each time it ends");
    app.add_option("--wait", options->waitSeconds,
                   "fail when no program records from \"Virtual Device Record\" within SECONDS "
                   "(default: wait until one does)")
        ->check(CLI::PositiveNumber);
    auto* rate = app.add_option("--rate", options->rate, "raw input's samples a second (44100)")
                     ->check(CLI::Range(1000, 384000));
    auto* bits =
        app.add_option("--bits", options->bits, "raw input's bits per sample, 8 or 16 (16)")
            ->check(CLI::IsMember({8, 16}));
    auto* channels = app.add_option("--channels", options->channels, "raw input's channels (2)")
                         ->check(CLI::Range(1, 8));
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        return UsageError(error.what());
    }
    return Check(options, rate->count() + bits->count() + channels->count() > 0);
}

// Ctrl-C, a hang-up and a termination end the message loop of this thread.
void WatchSignals(DWORD mainThread) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr); // every later thread too
    std::thread([signals, mainThread] {
        int signal = 0;
        if (sigwait(&signals, &signal) == 0)
            PostThreadMessageA(mainThread, WM_QUIT, 0, 0);
    }).detach();
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    int parsed = Parse(argc, argv, &options);
    if (parsed >= 0)
        return parsed;
    signal(SIGPIPE, SIG_IGN); // a reader that goes away is a write error
    WatchSignals(GetCurrentThreadId());
    if (FAILED(CoInitialize(nullptr))) {
        fprintf(stderr, "vcapture: COM cannot be started on this thread\n");
        return 1;
    }
    int code = options.listCards         ? ListPlaybackCards()
               : options.listRecordCards ? ListRecordCards()
               : options.inject.empty()  ? RunCapture(options)
                                         : RunInjection(options);
    CoUninitialize();
    return code;
}
