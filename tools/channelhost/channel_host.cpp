#include <channelhost/channel_host.h>

#include <streaming/connect_text.h>
#include <streaming/in_channel_filler.h>

#include <platform/root.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace morlenk;

namespace channel_host {
namespace {

using tolvane::streaming::ConnectResult;

// How often an open stream's process is looked for while no wake-up comes.
constexpr DWORD kLivenessMs = 250;

// What a connect must do before the generation; runs bring their own steps.
template <class Channel> class ArmOnly final : public tolvane::streaming::ConnectionSteps<Channel> {
public:
    explicit ArmOnly(std::function<void(Channel&)> arm) : arm_(std::move(arm)) {}
    void Arming(Channel& channel) override { arm_(channel); }
    bool Wake(Channel&) override { return false; }

private:
    std::function<void(Channel&)> arm_;
};

// A run's clock: the time-out without a wake-up, and the look for a stream
// whose process is gone. The stream's process holds the channel's event from
// its open to its close; this host holds it once. Nobody else: the process
// died.
class RunClock {
public:
    RunClock(DWORD milliseconds, const char* eventName)
        : milliseconds_(milliseconds), eventName_(eventName) {}

    // How long the next wait lasts: slices while a stream is open.
    DWORD Slice(bool streamOpen) {
        slice_ = streamOpen ? kLivenessMs : milliseconds_;
        if (milliseconds_ != INFINITE)
            slice_ = std::min(slice_, milliseconds_ - waited_);
        return slice_;
    }
    void Woken() {
        waited_ = 0;
        unheld_ = 0;
    }
    // After a slice without a wake-up: whether the run timed out.
    bool TimedOut() {
        timedOut_ = milliseconds_ != INFINITE && (waited_ += slice_) >= milliseconds_;
        return timedOut_;
    }
    bool timedOut() const { return timedOut_; }
    // Twice in a row, so that one misread table ends no live stream.
    bool StreamGone() {
        std::vector<int> holders = platform::NamedObjectHolders(eventName_);
        auto self = std::find(holders.begin(), holders.end(), int(getpid()));
        if (self != holders.end())
            holders.erase(self);
        unheld_ = holders.empty() ? unheld_ + 1 : 0;
        if (unheld_ < 2)
            return false;
        unheld_ = 0;
        return true;
    }

private:
    DWORD milliseconds_;
    const char* eventName_;
    DWORD waited_ = 0;
    DWORD slice_ = 0;
    int unheld_ = 0;
    bool timedOut_ = false;
};

// What a capture run and an inject run share: the streams to wait for, the
// open one and those closed, the clock and the stop. Each run adds its step
// for a wake-up and how a stream whose process is gone ends.
template <class Channel> class Run : public tolvane::streaming::ConnectionSteps<Channel> {
public:
    bool Complete() const { return !clock_.timedOut() && closed_ >= streams_; }

protected:
    Run(int streams, DWORD milliseconds, const char* eventName, const std::atomic<bool>& stop)
        : streams_(streams), clock_(milliseconds, eventName), stop_(stop) {}
    ~Run() = default;

    // One wake-up; false ends the run at once.
    virtual bool Step(Channel& channel) = 0;
    // The open stream's process is gone.
    virtual void Gone() = 0;

    void Opened() { open_ = true; }
    void Closed() {
        open_ = false;
        ++closed_;
    }
    bool open() const { return open_; }
    bool AllClosed() const { return closed_ >= streams_; }

private:
    void Arming(Channel&) final {}
    bool Wake(Channel& channel) final {
        clock_.Woken();
        if (stop_)
            return false;
        return Step(channel) && Going();
    }
    DWORD IdleWait() final { return clock_.Slice(open_); }
    bool Idle() final {
        if (clock_.TimedOut())
            return false;
        if (open_ && clock_.StreamGone())
            Gone();
        return Going();
    }
    bool Going() const { return !AllClosed() && !stop_; }

    int streams_;
    RunClock clock_;
    const std::atomic<bool>& stop_;
    bool open_ = false;
    int closed_ = 0;
};

// Reads the out channel and tells the sink what each read step found. A
// stream that a new open (or the loss of its process) finds still open is
// ended first.
class CaptureRun final : public Run<OutChannel>, tolvane::streaming::ReadReports {
public:
    CaptureRun(tolvane::streaming::OutChannelReader& reader, const CaptureSink& sink,
               OutChannel& channel, int streams, DWORD milliseconds, const std::atomic<bool>& stop)
        : Run(streams, milliseconds, kOutEventName, stop), reader_(reader), sink_(sink),
          channel_(channel) {}

private:
    bool Step(OutChannel& channel) override {
        reader_.ReadStep(channel, *this);
        return true;
    }
    void Gone() override {
        // What the gone process played last is still in the ring.
        if (Load(channel_.header.lastMessage) == int32_t(WOM_DONE))
            reader_.ReadStep(channel_, *this);
        End("its playing process is gone");
    }

    void StreamOpened(StreamFormat format) override {
        if (open())
            End("a new stream opened before it closed");
        sink_.opened(format);
        Opened();
    }
    void BytesLost(uint32_t bytes) override { sink_.overrun(bytes); }
    void DataPart(const uint8_t* data, uint32_t size) override {
        if (!open()) // after a stream that ended without its close
            StreamOpened(Load(channel_.header.format));
        if (size > 0)
            sink_.data(data, size);
    }
    void StreamClosed() override { End(nullptr); }

    void End(const char* abandoned) {
        if (abandoned)
            sink_.abandoned(abandoned);
        sink_.closed();
        Closed();
    }

    tolvane::streaming::OutChannelReader& reader_;
    const CaptureSink& sink_;
    OutChannel& channel_;
};

// Keeps the in channel's ring filled from the source, in each stream's format.
class InjectRun final : public Run<InChannel> {
public:
    InjectRun(const InjectSource& source, int streams, DWORD milliseconds,
              const std::atomic<bool>& stop)
        : Run(streams, milliseconds, kInEventName, stop), source_(source) {}

private:
    bool Step(InChannel& channel) override {
        if (uint32_t(Load(channel.ringSize)) > BUFFER_SIZE)
            return false; // out of range: the run does not complete
        auto fill = [&](uint8_t* region, uint32_t length) { source_(region, length, format_); };
        switch (Load(channel.header.lastMessage)) {
        case int32_t(WIM_OPEN):
            if (open()) { // a new stream ends the one before
                Ended();
                if (AllClosed())
                    break;
            }
            Opened();
            format_ = Load(channel.header.format);
            tolvane::streaming::PrimeInRing(channel, fill);
            break;
        case int32_t(WIM_CLOSE):
            Ended();
            break;
        case int32_t(WIM_DATA):
            Opened();
            if (format_.sampleRate == 0)
                format_ = Load(channel.header.format);
            tolvane::streaming::RefillInRing(channel, fill);
            break;
        default:
            break;
        }
        return true;
    }
    void Gone() override { Ended(); } // its recording process is gone

    void Ended() {
        format_.sampleRate = 0;
        Closed();
    }

    const InjectSource& source_;
    StreamFormat format_{};
};

} // namespace

Host::~Host() {
    Disconnect();
}

bool Host::Connected(ConnectResult result, bool playback, const std::string& holder) {
    if (tolvane::streaming::Succeeded(result))
        return true;
    error_ = result == ConnectResult::ChannelTaken
                 ? "the channel " + tolvane::streaming::HostAlreadyText(holder)
                 : tolvane::streaming::ConnectFailureText(result, playback, holder);
    return false;
}

bool Host::ConnectCapture() {
    ArmOnly<OutChannel> arming([this](OutChannel& channel) {
        reader_.Arm(channel); // before the generation: what the counter holds now is old
    });
    return Connected(capture_.Connect(arming, false), true, capture_.Holder());
}

bool Host::ConnectInject(bool mixWithInput) {
    ArmOnly<InChannel> arming([mixWithInput](InChannel& channel) {
        // Before the event: the driver reads it then.
        Store(channel.mixWithInput, int32_t(mixWithInput ? 1 : 0));
    });
    return Connected(inject_.Connect(arming, false), false, inject_.Holder());
}

void Host::Stop() {
    stop_ = true;
    capture_.Signal();
    inject_.Signal();
}

void Host::Disconnect() {
    capture_.Disconnect();
    inject_.Disconnect();
}

bool Host::RunCapture(const CaptureSink& sink, int streams, DWORD milliseconds) {
    OutChannel* channel = capture_.channel();
    if (!channel)
        return false;
    CaptureRun run(reader_, sink, *channel, streams, milliseconds, stop_);
    capture_.Run(run);
    return run.Complete();
}

bool Host::RunInject(const InjectSource& source, int streams, DWORD milliseconds) {
    if (!inject_.channel())
        return false;
    InjectRun run(source, streams, milliseconds, stop_);
    inject_.Run(run);
    return run.Complete();
}

InjectSource ToneSource(double hertz) {
    auto frame = std::make_shared<uint64_t>(0);
    auto pending =
        std::make_shared<std::vector<uint8_t>>(); // bytes of a frame cut by a region's end
    return [hertz, frame, pending](uint8_t* region, uint32_t size, StreamFormat format) {
        uint32_t channels = format.channels ? format.channels : 1;
        uint32_t bytesPerSample = format.bitsPerSample == 8 ? 1 : 2;
        double rate = format.sampleRate ? format.sampleRate : 8000;
        uint32_t at = 0;
        while (at < size) {
            if (pending->empty()) {
                double value = 0.5 * std::sin(2 * M_PI * hertz * double(*frame) / rate);
                ++*frame;
                for (uint32_t c = 0; c < channels; ++c) {
                    if (bytesPerSample == 1) {
                        pending->push_back(uint8_t(128 + int(value * 127)));
                    } else {
                        auto sample = uint16_t(int16_t(value * 32767));
                        pending->push_back(uint8_t(sample & 0xFF));
                        pending->push_back(uint8_t(sample >> 8));
                    }
                }
            }
            uint32_t n = std::min<uint32_t>(uint32_t(pending->size()), size - at);
            memcpy(region + at, pending->data(), n);
            pending->erase(pending->begin(), pending->begin() + n);
            at += n;
        }
    };
}

InjectSource CounterSource() {
    auto next = std::make_shared<uint64_t>(0);
    return [next](uint8_t* region, uint32_t size, StreamFormat) {
        for (uint32_t i = 0; i < size; ++i)
            region[i] = uint8_t((*next)++ & 0xFF);
    };
}

} // namespace channel_host
