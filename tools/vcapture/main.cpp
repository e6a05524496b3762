// vcapture: records what programs play into "Virtual Device Playback" to a
// WAV or raw file, or to standard output for piping, or shows it live.
#include "capture_host.h"
#include "level_meter.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

void Usage(FILE* out) {
    fprintf(out,
            "usage: vcapture [options] OUTPUT     record to OUTPUT (.wav: RIFF WAVE, else raw)\n"
            "       vcapture [options] -          raw samples to standard output\n"
            "       vcapture --monitor [options]  show the stream live, write nothing\n"
            "       vcapture --list-cards         list the real sound cards that can play\n"
            "Records what programs play into \"Virtual Device Playback\", through the\n"
            "automation server's VirtualDevSource. The stream's format is printed on standard\n"
            "error as it opens; a second stream goes to OUTPUT-2.wav (OUTPUT-3 ...).\n"
            "Ctrl-C stops, with the file finished.\n"
            "options:\n"
            "  --card N             play the virtual device through card N of --list-cards\n"
            "                       (stored; takes effect at the next stream)\n"
            "  --mode single|multi  events through this program's window messages (single,\n"
            "                       the default) or on the object's worker thread (multi)\n"
            "  --streams N          stop after N streams have ended (default: at Ctrl-C)\n"
            "  --ready FILE         create FILE once connected, for scripts\n"
            "  --quiet              no progress and no stream messages\n"
            "  --verbose            also print the object's notifications\n"
            "  -h, --help           this text\n");
}

int UsageError(const std::string& why) {
    fprintf(stderr, "vcapture: %s\n", why.c_str());
    Usage(stderr);
    return 2;
}

bool Number(const char* text, long* value) {
    char* end = nullptr;
    errno = 0;
    *value = strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

// OUTPUT for the first stream, OUTPUT-N (before the extension) for the Nth.
std::string StreamPath(const std::string& output, int stream) {
    if (stream <= 1)
        return output;
    size_t slash = output.rfind('/');
    size_t dot = output.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0)
        dot = output.size();
    return output.substr(0, dot) + "-" + std::to_string(stream) + output.substr(dot);
}

struct Options {
    std::string output; // "-" for standard output; empty with --monitor
    bool monitor = false, listCards = false, quiet = false, verbose = false;
    long card = -1, streams = 0;
    STREAM_MODE mode = SingleThreaded;
    std::string ready;
};

int Parse(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "-h" || arg == "--help") {
            Usage(stdout);
            return 0;
        } else if (arg == "--monitor") {
            options->monitor = true;
        } else if (arg == "--list-cards") {
            options->listCards = true;
        } else if (arg == "--quiet") {
            options->quiet = true;
        } else if (arg == "--verbose") {
            options->verbose = true;
        } else if (arg == "--card" && hasValue) {
            if (!Number(argv[++i], &options->card) || options->card < 0)
                return UsageError("--card needs a card number (see --list-cards)");
        } else if (arg == "--streams" && hasValue) {
            if (!Number(argv[++i], &options->streams) || options->streams < 1)
                return UsageError("--streams needs a positive number");
        } else if (arg == "--mode" && hasValue) {
            std::string mode = argv[++i];
            if (mode == "single")
                options->mode = SingleThreaded;
            else if (mode == "multi")
                options->mode = MultiThreaded;
            else
                return UsageError("--mode is single or multi, not '" + mode + "'");
        } else if (arg == "--ready" && hasValue) {
            options->ready = argv[++i];
        } else if ((arg.empty() || arg[0] != '-' || arg == "-") && options->output.empty()) {
            options->output = arg;
        } else {
            return UsageError("unknown or incomplete option '" + arg + "'");
        }
    }
    if (options->listCards)
        return -1;
    if (options->monitor && !options->output.empty())
        return UsageError("--monitor writes nothing; give no OUTPUT");
    if (!options->monitor && options->output.empty())
        return UsageError("give an OUTPUT file, - for standard output, or --monitor");
    return -1;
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

class Session {
public:
    Session(const Options& options, CaptureHost& host) : options_(options), host_(host) {}

    void Wire() {
        live_ = !options_.quiet && (options_.monitor || isatty(STDERR_FILENO));
        host_.started = [this](uint32_t rate, uint16_t bits, uint16_t channels) {
            Started(rate, bits, channels);
        };
        host_.data = [this](const uint8_t* data, uint32_t size) { Data(data, size); };
        host_.ended = [this] { Ended(); };
        host_.debug = [this](const std::string& text, long code) {
            if (text.rfind("Can not start the recording", 0) == 0) {
                Fail("cannot write " + path_ + ": " + text);
                return;
            }
            if (text.rfind("Overrun:", 0) == 0) // this program did not keep up
                Message("vcapture: warning: " + text);
            else if (options_.verbose)
                Message("vcapture: " + text + " (" + std::to_string(code) + ")");
        };
    }

    int exitCode() const { return failed_ ? 1 : 0; }
    int streams() const { return stream_; }

private:
    void Started(uint32_t rate, uint16_t bits, uint16_t channels) {
        ++stream_;
        meter_.Start(rate, bits, channels);
        char text[160];
        snprintf(text, sizeof text, "stream %d opened: %u Hz, %u bits, %u channels", stream_,
                 unsigned(rate), unsigned(bits), unsigned(channels));
        if (!options_.quiet)
            Message(text);
        if (options_.output.empty() || options_.output == "-")
            return;
        path_ = StreamPath(options_.output, stream_);
        if (!host_.Record(path_))
            Fail(host_.error());
    }

    void Data(const uint8_t* data, uint32_t size) {
        meter_.Add(data, size);
        if (options_.output == "-" && !failed_ && size > 0 &&
            fwrite(data, 1, size, stdout) != size) {
            Fail(std::string("cannot write standard output: ") + strerror(errno));
            return;
        }
        DWORD now = GetTickCount();
        if (live_ && now - lastLine_ >= 100) {
            lastLine_ = now;
            fprintf(stderr, "\r%s", meter_.Line().c_str());
            fflush(stderr);
        }
    }

    void Ended() {
        if (options_.output == "-")
            fflush(stdout);
        char text[160];
        snprintf(text, sizeof text, "stream %d closed: %llu bytes%s%s", stream_,
                 static_cast<unsigned long long>(meter_.bytes()), path_.empty() ? "" : " in ",
                 path_.c_str());
        if (!options_.quiet)
            Message(text);
        path_.clear();
        if (options_.streams > 0 && stream_ >= options_.streams)
            PostThreadMessageA(mainThread_, WM_QUIT, 0, 0);
    }

    // A line of its own, after the live line if there is one.
    void Message(const std::string& text) {
        fprintf(stderr, "%s%s\n", live_ ? "\r\x1b[K" : "", text.c_str());
        fflush(stderr);
        lastLine_ = 0;
    }

    void Fail(const std::string& why) {
        if (!failed_)
            Message("vcapture: " + why);
        failed_ = true;
        PostThreadMessageA(mainThread_, WM_QUIT, 0, 0);
    }

    const Options& options_;
    CaptureHost& host_;
    LevelMeter meter_;
    DWORD mainThread_ = GetCurrentThreadId();
    DWORD lastLine_ = 0;
    int stream_ = 0;
    std::string path_;
    bool live_ = false;
    bool failed_ = false;
};

int ListCards(CaptureHost& host) {
    std::vector<std::string> names;
    if (!host.ListCards(&names)) {
        fprintf(stderr, "vcapture: %s\n", host.error().c_str());
        return 1;
    }
    if (names.empty())
        fprintf(stderr, "vcapture: no sound card that can play\n");
    for (size_t index = 0; index < names.size(); ++index)
        printf("%zu %s\n", index, names[index].c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    int parsed = Parse(argc, argv, &options);
    if (parsed >= 0)
        return parsed;
    signal(SIGPIPE, SIG_IGN); // a reader that goes away is a write error
    bool toFile = !options.output.empty() && options.output != "-";
    bool existed = toFile && access(options.output.c_str(), F_OK) == 0;
    if (toFile) {
        // Before anything connects, so that nothing is lost to a typo.
        if (FILE* probe = fopen(options.output.c_str(), "wb")) {
            fclose(probe);
        } else {
            fprintf(stderr, "vcapture: cannot write %s: %s\n", options.output.c_str(),
                    strerror(errno));
            return 1;
        }
    }
    WatchSignals(GetCurrentThreadId());
    if (FAILED(CoInitialize(nullptr))) {
        fprintf(stderr, "vcapture: COM cannot be started on this thread\n");
        return 1;
    }
    int code = 0;
    {
        CaptureHost host;
        Session session(options, host);
        if (!host.Create()) {
            fprintf(stderr, "vcapture: %s\n", host.error().c_str());
            code = 1;
        } else if (options.listCards) {
            code = ListCards(host);
        } else if (options.card >= 0 && !host.ChooseCard(options.card)) {
            fprintf(stderr, "vcapture: %s\n", host.error().c_str());
            code = 1;
        } else {
            session.Wire();
            if (!host.Connect(options.mode)) {
                fprintf(stderr, "vcapture: %s\n", host.error().c_str());
                code = 1;
            } else {
                if (!options.ready.empty())
                    if (FILE* flag = fopen(options.ready.c_str(), "w"))
                        fclose(flag);
                MSG message;
                while (GetMessageA(&message, nullptr, 0, 0) > 0) {
                    TranslateMessage(&message);
                    DispatchMessageA(&message);
                }
                host.Finish();
                code = session.exitCode();
                if (toFile && !existed && session.streams() == 0)
                    unlink(options.output.c_str()); // no stream came: leave nothing behind
            }
        }
    }
    CoUninitialize();
    return code;
}
