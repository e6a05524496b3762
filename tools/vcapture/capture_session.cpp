/*
 * Runs a capture on the calling thread's message loop. RunCapture tests the output, creates the
 * host, wires a Session to its callbacks and only then connects, so the first event already finds
 * its handler. A stream's start resets the meter and, for a named file, asks the host to record;
 * its data feeds the meter and, for "-", standard output; its end reports the byte count. A
 * failure and the wanted number of streams stop the loop the same way, by posting WM_QUIT, and the
 * exit code tells them apart.
 */
#include "capture_session.h"

#include "capture_host.h"
#include "console_lines.h"
#include "level_meter.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// OUTPUT for the first stream, OUTPUT-N (before the extension) for the Nth.
std::string StreamPath(const std::string& output, int stream) {
    if (stream <= 1)
        return output;
    size_t slash = output.rfind('/');
    size_t dot = output.rfind('.');
    // A dot counts as an extension only after the last slash and not at the very start: for stream
    // 2, "out/take.wav" becomes "out/take-2.wav", "a.b/take" becomes "a.b/take-2" and ".wav"
    // becomes ".wav-2".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0)
        dot = output.size();
    return output.substr(0, dot) + "-" + std::to_string(stream) + output.substr(dot);
}

class Session {
public:
    Session(const Options& options, CaptureHost& host) : options_(options), host_(host) {}

    void Wire() {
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
        // Set before Record, so that a debug text raised during that call can name the file.
        path_ = StreamPath(options_.output, stream_);
        if (!host_.Record(path_))
            Fail(host_.error());
    }

    void Data(const uint8_t* data, uint32_t size) {
        meter_.Add(data, size);
        // A short write is a failure. After one, data still reaches the meter but is no longer
        // written.
        if (options_.output == "-" && !failed_ && size > 0 &&
            fwrite(data, 1, size, stdout) != size) {
            Fail(std::string("cannot write standard output: ") + strerror(errno));
            return;
        }
        if (console_.Due())
            console_.Live(meter_.Line());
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

    void Message(const std::string& text) { console_.Message(text); }

    void Fail(const std::string& why) {
        // Only the first reason is printed, even with quiet set; failed_ stays true, so the exit
        // code is 1 whatever follows.
        if (!failed_)
            Message("vcapture: " + why);
        failed_ = true;
        PostThreadMessageA(mainThread_, WM_QUIT, 0, 0);
    }

    const Options& options_;
    CaptureHost& host_;
    LevelMeter meter_;
    // The Session must be built on the thread that runs the message loop: WM_QUIT is posted to
    // this id, whichever thread a handler runs on.
    DWORD mainThread_ = GetCurrentThreadId();
    int stream_ = 0;
    std::string path_;
    ConsoleLines console_{!options_.quiet && (options_.monitor || isatty(STDERR_FILENO))};
    bool failed_ = false;
};

} // namespace

int PrintCards(bool listed, const std::vector<std::string>& names, const std::string& error,
               const char* can) {
    if (!listed) {
        fprintf(stderr, "vcapture: %s\n", error.c_str());
        return 1;
    }
    // An empty list is no failure: the note goes to standard error, leaving standard output to the
    // cards, and the result is still 0.
    if (names.empty())
        fprintf(stderr, "vcapture: no sound card that can %s\n", can);
    for (size_t index = 0; index < names.size(); ++index)
        printf("%zu %s\n", index, names[index].c_str());
    return 0;
}

int ListPlaybackCards() {
    CaptureHost host;
    std::vector<std::string> names;
    bool listed = host.Create() && host.ListCards(&names);
    return PrintCards(listed, names, host.error(), "play");
}

int RunCapture(const Options& options) {
    bool toFile = !options.output.empty() && options.output != "-";
    // Asked before the probe, because "wb" creates a missing file; the answer decides at the end
    // whether an unused file may be removed.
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
    CaptureHost host;
    Session session(options, host);
    if (!host.Create() || (options.card >= 0 && !host.ChooseCard(options.card))) {
        fprintf(stderr, "vcapture: %s\n", host.error().c_str());
        return 1;
    }
    session.Wire();
    if (!host.Connect(options.mode)) {
        fprintf(stderr, "vcapture: %s\n", host.error().c_str());
        return 1;
    }
    if (!options.ready.empty())
        if (FILE* flag = fopen(options.ready.c_str(), "w"))
            fclose(flag);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // Finish comes before the checks below because it can still deliver events, and these may
    // change the stream count or the failure flag.
    host.Finish();
    if (toFile && !existed && session.streams() == 0)
        unlink(options.output.c_str()); // no stream came: leave nothing behind
    return session.exitCode();
}
