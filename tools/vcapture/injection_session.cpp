#include "injection_session.h"

#include "capture_session.h"
#include "console_lines.h"
#include "level_meter.h"
#include "stdin_feed.h"
#include <vcapture/injection_host.h>

#include <channelhost/channel_host.h>
#include <tools/wav_reader.h>
#include <tools/wave_format.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Posted to the main thread ten times a second: the live line, time-outs.
constexpr UINT kTick = WM_APP + 1;

struct Format {
    uint32_t rate = 0;
    uint16_t bits = 0, channels = 0;
    uint32_t block() const { return std::max(1u, uint32_t(bits / 8) * channels); }
    uint32_t bytesPerSecond() const { return rate * block(); }
    bool operator==(const Format&) const = default;
};

std::string Describe(const Format& format) {
    return tools::Describe(tools::PcmFormat(format.rate, format.bits, format.channels));
}

// What a format that differs from the stream's means for whoever listens.
std::string ListenerSentence(const std::string& what, const Format& given, const Format& stream) {
    return "The recording program hears " + what + "'s bytes (" + Describe(given) +
           ") as its own format (" + Describe(stream) +
           "), so another rate plays faster or slower and another sample size or channel count "
           "sounds like noise.";
}

// How long the last bytes written take to be heard: the lead asked for, or
// the ring's half second of a stream (at most the ring's 131,072 bytes), in
// milliseconds.
DWORD RingMilliseconds(const Format& stream, long leadMs) {
    uint32_t perSecond = std::max(1u, stream.bytesPerSecond());
    DWORD ring = DWORD(uint64_t(std::min(perSecond / 2, 131072u)) * 1000 / perSecond);
    return leadMs > 0 ? std::min(ring, DWORD(leadMs)) : ring;
}

class Session {
public:
    Session(const Options& options, InjectionHost& host) : options_(options), host_(host) {}

    // Checks the source before anything connects; false after saying why.
    bool Prepare() {
        if (options_.toneHz > 0)
            return true;
        if (options_.inject == "-") {
            given_ = {uint32_t(options_.raw.rate), uint16_t(options_.raw.bits),
                      uint16_t(options_.raw.channels)};
            // A second ahead, or no further than the ring's lead: what waits
            // here waits before the ring too.
            size_t ahead =
                options_.latencyMs > 0
                    ? size_t(uint64_t(given_.bytesPerSecond()) * options_.latencyMs / 1000)
                    : given_.bytesPerSecond();
            feed_ = std::make_unique<StdinFeed>(std::max<size_t>(ahead, given_.block()));
            if (options_.latencyMs > 0)
                feed_->LimitPipe();
            feed_->Start();
            return true;
        }
        tools::WavReader reader;
        std::string why;
        if (!reader.Open(options_.inject, &why)) {
            fprintf(stderr, "vcapture: cannot inject: %s\n", why.c_str());
            return false;
        }
        const WAVEFORMATEX& format = reader.format();
        given_ = {format.nSamplesPerSec, format.wBitsPerSample, format.nChannels};
        dataBytes_ = reader.dataBytes();
        return true;
    }

    void Wire() {
        host_.started = [this](uint32_t rate, uint16_t bits, uint16_t channels) {
            std::lock_guard lock(lock_);
            Started({rate, bits, channels});
        };
        host_.request = [this](uint8_t* region, uint32_t size) {
            std::lock_guard lock(lock_);
            Request(region, size);
        };
        host_.ended = [this] {
            std::lock_guard lock(lock_);
            Ended();
        };
        host_.playEnded = [this] {
            std::lock_guard lock(lock_);
            PlayEnded();
        };
        host_.debug = [this](const std::string& text, long code) {
            std::lock_guard lock(lock_);
            Debug(text, code);
        };
    }

    // With a lead, standard input's bytes are offered to the object as they
    // arrive, so that it asks for them at once instead of at the recording
    // program's next buffer; the object then asks for offered bytes only.
    // Between a connect and Detach.
    void OfferArrivals() {
        if (feed_ && options_.latencyMs > 0)
            feed_->OnArrival([this](uint32_t bytes) { host_.Offer(bytes); });
    }
    // Before the host lets go of the object.
    void Detach() {
        if (feed_)
            feed_->OnArrival(nullptr);
    }

    // On the main thread, ten times a second.
    void Tick() {
        std::lock_guard lock(lock_);
        DWORD now = GetTickCount();
        if (stream_ == 0 && options_.waitSeconds > 0 &&
            now - connectedAt_ >= DWORD(options_.waitSeconds * 1000)) {
            char why[200];
            snprintf(why, sizeof why,
                     "no stream running: no program recorded from \"Virtual Device Record\" "
                     "within %g s (start the recording program first, or leave out --wait)",
                     options_.waitSeconds);
            Fail(why);
            return;
        }
        if (finishAt_ && int32_t(now - finishAt_) >= 0) {
            finishAt_ = 0;
            Quit();
            return;
        }
        if (streaming_ && playing_)
            FollowFile(now);
        if (streaming_)
            CheckInputEnd(); // an object asking for offered bytes alone asks no more
        if (streaming_ && console_.Due())
            console_.Live(meter_.Line() + Progress());
    }

    int exitCode() const { return failed_ ? 1 : 0; }

    // Clears the live line as the program ends.
    void End() {
        std::lock_guard lock(lock_);
        console_.Clear();
    }

private:
    bool playsFile() const { return options_.toneHz == 0 && options_.inject != "-"; }

    void Started(const Format& stream) {
        // A recorder that opens before the last one closed: that stream is
        // over, and this one gets the source from its start.
        if (streaming_)
            Ended();
        ++stream_;
        streaming_ = true;
        streamFormat_ = stream;
        meter_.Start(stream.rate, stream.bits, stream.channels);
        supplied_ = 0;
        Message("stream " + std::to_string(stream_) + " opened: " + Describe(stream));
        if (options_.toneHz > 0) {
            tone_ = channel_host::ToneSource(options_.toneHz);
        } else if (options_.inject == "-") {
            if (!(given_ == stream))
                Message("vcapture: warning: standard input is given as " + Describe(given_) +
                        ", the stream is " + Describe(stream) + ". " +
                        ListenerSentence("standard input", given_, stream));
        } else {
            StartFile();
        }
    }

    // Play or PlayFromMemory; the object reads the file from here on.
    void StartFile() {
        bool played = options_.memory ? host_.PlayImage() : host_.Play(options_.inject);
        if (!played) {
            Fail(host_.error());
            return;
        }
        ++playsAsked_;
        playing_ = true;
        playStart_ = GetTickCount();
        followed_ = 0;
        follower_ = std::make_unique<tools::WavReader>();
        std::string ignored;
        if (!follower_->Open(options_.inject, &ignored))
            follower_.reset();
    }

    // The object does not say how far it has read: the card takes the
    // stream's bytes per second, so the file is that far in. Its samples up
    // to there go through the meter.
    void FollowFile(DWORD now) {
        // Whole frames, so that the meter reads every sample from its start.
        uint32_t block = streamFormat_.block();
        uint64_t due = std::min<uint64_t>(
            uint64_t(now - playStart_) * streamFormat_.bytesPerSecond() / 1000, dataBytes_);
        due -= due % block;
        std::vector<char> chunk(size_t(block) * 16384);
        while (followed_ < due) {
            DWORD wanted = DWORD(std::min<uint64_t>(due - followed_, chunk.size()));
            DWORD got = follower_ ? follower_->Read(chunk.data(), wanted) : 0;
            if (got == 0) {
                followed_ = due;
                break;
            }
            meter_.Add(reinterpret_cast<const uint8_t*>(chunk.data()), got);
            followed_ += got;
        }
    }

    void Request(uint8_t* region, uint32_t size) {
        if (options_.toneHz > 0) {
            // The priming request comes before OnStreamStart, when the
            // stream's format is not known yet: that half second is silence.
            if (!tone_)
                return;
            tone_(region, size,
                  {uint8_t(streamFormat_.channels), uint8_t(streamFormat_.bits),
                   uint16_t(streamFormat_.rate)});
            Supplied(region, size);
            return;
        }
        if (!feed_)
            return;
        uint32_t taken = feed_->Take(region, size, streamFormat_.block());
        Supplied(region, taken);
        if (taken == 0)
            CheckInputEnd();
    }

    // Standard input has ended and all of it is in the ring.
    void CheckInputEnd() {
        if (!feed_ || finishAt_ || !feed_->drained())
            return;
        if (!feed_->error().empty())
            Fail("cannot read standard input: " + feed_->error());
        else
            FinishAfterRing("standard input ended");
    }

    void Supplied(const uint8_t* data, uint32_t size) {
        meter_.Add(data, size);
        supplied_ += size;
    }

    void Ended() {
        std::string text = "stream " + std::to_string(stream_) + " closed";
        if (!playsFile())
            text += ": " + std::to_string(supplied_) + " bytes supplied";
        Message(text);
        streaming_ = false;
        tone_ = nullptr;
        if (playing_) {
            // The object would go on with it into the next stream's priming;
            // each stream gets the file from its start instead.
            playing_ = false;
            host_.StopPlaying();
        }
        if (options_.streams > 0 && stream_ >= options_.streams)
            Quit();
    }

    void PlayEnded() {
        // A play replaced at a new stream's start ends too; only the last
        // one asked for counts.
        if (++playsEnded_ < playsAsked_ || !playing_)
            return;
        playing_ = false;
        if (options_.loop && streaming_) {
            StartFile();
            return;
        }
        FinishAfterRing(options_.inject + " played to its end");
    }

    // The last bytes are in the ring: stay connected until the program has
    // heard them, then stop.
    void FinishAfterRing(const std::string& what) {
        DWORD wait = RingMilliseconds(streamFormat_, options_.latencyMs) + 200;
        Message(what + "; heard within " + std::to_string(wait) + " ms");
        finishAt_ = GetTickCount() + wait;
        if (finishAt_ == 0)
            finishAt_ = 1;
    }

    void Debug(const std::string& text, long code) {
        bool fellBehind = text.rfind("The host fell behind", 0) == 0;
        bool caughtUp = text.rfind("The host caught up", 0) == 0;
        // Once standard input has ended, the silence after it is no falling
        // behind (--verbose still shows the object's texts).
        if (feed_ && feed_->drained())
            fellBehind = caughtUp = false;
        if (code == 10) {
            Message("vcapture: warning: " + text + " " +
                    ListenerSentence(options_.inject, given_, streamFormat_));
        } else if (text.rfind("Can not start the playing", 0) == 0) {
            Fail("cannot play " + options_.inject + ": " + text);
        } else if (fellBehind) {
            Message("vcapture: warning: " + text);
        } else if (options_.verbose || caughtUp) {
            Message("vcapture: " + text + " (" + std::to_string(code) + ")");
        }
    }

    std::string Progress() const {
        double perSecond = std::max(1u, streamFormat_.bytesPerSecond());
        char text[64];
        if (playsFile())
            snprintf(text, sizeof text, "  %6.1f s of %.1f s%s", double(followed_) / perSecond,
                     double(dataBytes_) / perSecond, options_.loop ? " (looping)" : "");
        else
            snprintf(text, sizeof text, "  %6.1f s", double(supplied_) / perSecond);
        return text;
    }

    void Message(const std::string& text) {
        if (!options_.quiet || text.rfind("vcapture:", 0) == 0)
            console_.Message(text);
    }

    void Fail(const std::string& why) {
        if (!failed_)
            console_.Message("vcapture: " + why);
        failed_ = true;
        Quit();
    }

    void Quit() { PostThreadMessageA(mainThread_, WM_QUIT, 0, 0); }

    const Options& options_;
    InjectionHost& host_;
    // The events run on the worker thread in MultiThreaded mode, the live
    // line on the main thread; a handler may raise another (Play reports at
    // once), so the lock may be taken again on one thread.
    std::recursive_mutex lock_;
    ConsoleLines console_{!options_.quiet && isatty(STDERR_FILENO)};
    LevelMeter meter_;
    DWORD mainThread_ = GetCurrentThreadId();
    DWORD connectedAt_ = GetTickCount();
    DWORD finishAt_ = 0; // 0: not finishing
    Format given_;       // the file's or standard input's format
    Format streamFormat_;
    uint64_t dataBytes_ = 0;
    uint64_t supplied_ = 0;
    int stream_ = 0;
    bool streaming_ = false;
    bool failed_ = false;
    // Playing a file.
    bool playing_ = false;
    int playsAsked_ = 0, playsEnded_ = 0;
    DWORD playStart_ = 0;
    uint64_t followed_ = 0;
    std::unique_ptr<tools::WavReader> follower_;
    std::unique_ptr<StdinFeed> feed_;
    channel_host::InjectSource tone_;
};

} // namespace

int ListRecordCards() {
    InjectionHost host;
    std::vector<std::string> names;
    bool listed = host.Create() && host.ListCards(&names);
    return PrintCards(listed, names, host.error(), "record");
}

int RunInjection(const Options& options) {
    InjectionHost host;
    Session session(options, host);
    if (!session.Prepare())
        return 1;
    if (!host.Create() || (options.card >= 0 && !host.ChooseCard(options.card)) ||
        (options.memory && !host.LoadImage(options.inject))) {
        fprintf(stderr, "vcapture: %s\n", host.error().c_str());
        return 1;
    }
    session.Wire();
    if (!host.Connect(options.mode, options.mix, options.latencyMs)) {
        fprintf(stderr, "vcapture: %s\n", host.error().c_str());
        return 1;
    }
    session.OfferArrivals();
    if (!options.quiet)
        SayWaiting(false);
    if (!options.ready.empty())
        if (FILE* flag = fopen(options.ready.c_str(), "w"))
            fclose(flag);
    DWORD self = GetCurrentThreadId();
    std::thread([self] {
        // Ends when the main thread's queue has gone with the process.
        while (PostThreadMessageA(self, kTick, 0, 0))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }).detach();
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.message == kTick && !message.hwnd) {
            session.Tick();
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    session.Detach();
    host.Finish();
    session.End();
    return session.exitCode();
}
