#include "capture_session.h"

#include "capture_file.h"
#include "console_lines.h"
#include "level_meter.h"
#include <vcapture/capture_host.h>

#include <morlenk/card_choice_text.h>
#include <morlenk/device_names.h>
#include <platform/root.h>
#include <tools/devices.h>
#include <tools/wave_format.h>

#include <unistd.h>

#include <algorithm>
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

std::string Seconds(uint64_t bytes, const WAVEFORMATEX& format) {
    char text[32];
    snprintf(text, sizeof text, "%.1f",
             format.nAvgBytesPerSec ? double(bytes) / format.nAvgBytesPerSec : 0.0);
    return text;
}

// vcapture writes the files itself from OnStreamData rather than through the
// object's Record: a stream that starts while another is still recording
// would be refused there ("Recording!"), and only the host sees every write
// succeed or fail, can leave an existing file alone until bytes come, and
// keep a WAV file's sizes current while it grows.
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
            if (text.rfind("Overrun:", 0) == 0) // this program did not keep up
                Message("vcapture: warning: " + text);
            else if (options_.verbose)
                Message("vcapture: " + text + " (" + std::to_string(code) + ")");
        };
    }

    // After the message loop, with the object disconnected: the file of a
    // stream still running is finished, and what was captured is said.
    void Finish() {
        console_.Clear();
        if (streaming_)
            EndStream("stopped");
        if (options_.output == "-" && fflush(stdout) != 0 && !failed_)
            Fail(std::string("cannot write standard output: ") + strerror(errno));
        if (total_ == 0 && !failed_ && !options_.quiet)
            Message("vcapture: nothing was captured");
    }

    int exitCode() const { return failed_ ? 1 : 0; }

private:
    void Started(uint32_t rate, uint16_t bits, uint16_t channels) {
        if (done_)
            return;
        // A stream that opens before the last one closed: that one is over.
        if (streaming_)
            EndStream("closed");
        streaming_ = true;
        ++stream_;
        format_ = tools::PcmFormat(rate, bits, channels);
        meter_.Start(rate, bits, channels);
        streamBytes_ = 0;
        limit_ = Remaining();
        if (!options_.quiet)
            Message("stream " + std::to_string(stream_) + " opened: " + tools::Describe(format_));
        if (options_.output.empty() || options_.output == "-")
            return;
        path_ = StreamPath(options_.output, stream_);
        if (!file_.Open(path_, format_, options_.wav))
            Fail(file_.error());
    }

    void Data(const uint8_t* data, uint32_t size) {
        if (done_ || failed_ || !streaming_)
            return;
        if (size > limit_ - streamBytes_)
            size = uint32_t(limit_ - streamBytes_);
        meter_.Add(data, size);
        bool written = options_.output == "-" ? size == 0 || fwrite(data, 1, size, stdout) == size
                                              : !file_.open() || file_.Write(data, size);
        if (!written) {
            Fail(options_.output == "-"
                     ? std::string("cannot write standard output: ") + strerror(errno)
                     : file_.error() + " (" + std::to_string(file_.bytes()) +
                           " bytes of the stream are in it, the rest is lost)");
            return;
        }
        streamBytes_ += size;
        total_ += size;
        if (streamBytes_ >= limit_) { // --seconds or --bytes reached
            EndStream("stopped");
            done_ = true;
            PostThreadMessageA(mainThread_, WM_QUIT, 0, 0);
            return;
        }
        if (console_.Due())
            console_.Live(meter_.Line());
    }

    void Ended() {
        if (done_ || !streaming_)
            return;
        EndStream("closed");
        if (options_.streams > 0 && stream_ >= options_.streams) {
            done_ = true;
            PostThreadMessageA(mainThread_, WM_QUIT, 0, 0);
        }
    }

    // Finishes the stream's file; "stream N closed: B bytes, S seconds in FILE".
    void EndStream(const char* how) {
        streaming_ = false;
        if (format_.nAvgBytesPerSec)
            elapsed_ += double(streamBytes_) / format_.nAvgBytesPerSec;
        if (options_.output == "-")
            fflush(stdout);
        std::string where;
        if (file_.open()) {
            if (!file_.Close()) {
                Fail(file_.error());
                return;
            }
            where = streamBytes_ > 0 ? " in " + path_ : " (nothing written to " + path_ + ")";
        }
        if (!options_.quiet)
            Message("stream " + std::to_string(stream_) + " " + how + ": " +
                    std::to_string(streamBytes_) + " bytes, " + Seconds(streamBytes_, format_) +
                    " seconds" + where);
    }

    // How many bytes of the stream now starting --bytes and --seconds allow.
    uint64_t Remaining() {
        uint64_t limit = UINT64_MAX;
        if (options_.bytes > 0)
            limit = options_.bytes > total_ ? options_.bytes - total_ : 0;
        if (options_.seconds > 0) {
            double left = options_.seconds - elapsed_;
            uint64_t frames = left > 0 ? uint64_t(left * format_.nSamplesPerSec + 0.5) : 0;
            limit = std::min<uint64_t>(limit, frames * format_.nBlockAlign);
        }
        return limit;
    }

    void Message(const std::string& text) { console_.Message(text); }

    void Fail(const std::string& why) {
        if (!failed_)
            Message("vcapture: " + why);
        failed_ = true;
        done_ = true;
        PostThreadMessageA(mainThread_, WM_QUIT, 0, 0);
    }

    const Options& options_;
    CaptureHost& host_;
    CaptureFile file_;
    LevelMeter meter_;
    WAVEFORMATEX format_{};
    DWORD mainThread_ = GetCurrentThreadId();
    int stream_ = 0;
    bool streaming_ = false;
    bool done_ = false; // nothing more is taken
    uint64_t streamBytes_ = 0, total_ = 0, limit_ = UINT64_MAX;
    double elapsed_ = 0; // seconds of the streams before this one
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
    if (names.empty())
        fprintf(stderr, "vcapture: no sound card that can %s (root %s)\n", can,
                platform::TheRoot().path.c_str());
    for (size_t index = 0; index < names.size(); ++index)
        printf("%zu %s\n", index, names[index].c_str());
    return 0;
}

void SayWaiting(bool playback) {
    fprintf(stderr, "vcapture: waiting for a program to %s \"%s\" (root %s); Ctrl-C stops\n",
            playback ? "play into" : "record from", morlenk::DeviceName(playback),
            platform::TheRoot().path.c_str());
    // Such a program would fail with the driver's "There is no driver installed".
    if (std::string hint = morlenk::NoCardChosenLine(playback); !hint.empty())
        fprintf(stderr, "vcapture: warning: %s, or vcapture %s--card N\n", hint.c_str(),
                playback ? "" : "--inject SOURCE ");
}

int ListPlaybackCards() {
    CaptureHost host;
    std::vector<std::string> names;
    bool listed = host.Create() && host.ListCards(&names);
    return PrintCards(listed, names, host.error(), "play");
}

int ChoosePlaybackCard(long card) {
    CaptureHost host;
    std::vector<std::string> names;
    if (!host.Create() || !host.ChooseCard(card) || !host.ListCards(&names)) {
        fprintf(stderr, "vcapture: %s\n", host.error().c_str());
        return 1;
    }
    printf("\"%s\" now plays through card %ld, %s\n", morlenk::kPlaybackDeviceName, card,
           names[size_t(card)].c_str());
    return 0;
}

int RunCapture(const Options& options) {
    bool toFile = !options.output.empty() && options.output != "-";
    if (toFile) {
        // Before anything connects, so that nothing is lost to a typo; the
        // file itself is touched only when bytes come.
        if (std::string why = CaptureFile::Unusable(options.output); !why.empty()) {
            fprintf(stderr, "vcapture: cannot write %s: %s\n", options.output.c_str(), why.c_str());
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
    if (!options.quiet)
        SayWaiting(true);
    if (!options.ready.empty())
        if (FILE* flag = fopen(options.ready.c_str(), "w"))
            fclose(flag);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    host.Finish(); // no event comes after this
    session.Finish();
    return session.exitCode();
}
