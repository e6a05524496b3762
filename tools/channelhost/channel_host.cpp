#include "channel_host.h"

#include <streaming/channel_claim.h>
#include <streaming/in_channel_filler.h>

#include <platform/root.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace morlenk;

namespace channel_host {
namespace {

using GetSharePointerProc = void (*)(OutChannel**, InChannel**);

// How often an open stream's process is looked for while no wake-up comes.
constexpr DWORD kLivenessMs = 250;

// Tells the sink what a read step found. A stream that a new open (or the
// loss of its process) finds still open is ended first.
class SinkReports : public tolvane::streaming::ReadReports {
public:
    SinkReports(const CaptureSink& sink, const OutChannel& channel)
        : sink_(sink), channel_(channel) {}

    void StreamOpened(StreamFormat format) override {
        if (open_)
            End("a new stream opened before it closed");
        sink_.opened(format);
        open_ = true;
    }
    void BytesLost(uint32_t bytes) override { sink_.overrun(bytes); }
    void DataPart(const uint8_t* data, uint32_t size) override {
        if (!open_) // after a stream that ended without its close
            StreamOpened(Load(channel_.header.format));
        if (size > 0)
            sink_.data(data, size);
    }
    void StreamClosed() override { End(nullptr); }

    void End(const char* abandoned) {
        if (abandoned)
            sink_.abandoned(abandoned);
        sink_.closed();
        open_ = false;
        ++closed_;
    }
    bool open() const { return open_; }
    int closed() const { return closed_; }

private:
    const CaptureSink& sink_;
    const OutChannel& channel_;
    bool open_ = false;
    int closed_ = 0;
};

// The driver's GetSharePointer; nullptr when the driver cannot be loaded.
GetSharePointerProc DriverSharePointer() {
    HMODULE driver = LoadLibraryA("Morlenk.DLL");
    return driver ? reinterpret_cast<GetSharePointerProc>(GetProcAddress(driver, "GetSharePointer"))
                  : nullptr;
}

} // namespace

Host::~Host() {
    Disconnect();
}

bool Host::Claim(const char* hostName) {
    // One host per channel: two would each take part of the stream. The
    // marker lives exactly as long as a live process holds it.
    std::string holder;
    marker_ = tolvane::streaming::ClaimChannel(hostName, &holder);
    if (!marker_ && !holder.empty()) {
        error_ = "the channel has a host already (" + holder +
                 "); one host per channel, so this one does not connect";
        return false;
    }
    if (!marker_)
        error_ = "Unable to create the event.";
    return marker_ != nullptr;
}

bool Host::Connect(const char* eventName, StreamChannel* header) {
    event_ = CreateEventA(nullptr, FALSE, FALSE, eventName);
    if (!event_) {
        CloseHandle(marker_);
        marker_ = nullptr;
        error_ = "Unable to create the event.";
        return false;
    }
    eventName_ = eventName;
    header_ = header;
    Store(header_->generation, int32_t(GetTickCount()));
    return true;
}

bool Host::ConnectCapture() {
    GetSharePointerProc share = DriverSharePointer();
    if (!share) {
        error_ = "Morlenk Driver is not loaded.";
        return false;
    }
    share(&out_, nullptr);
    if (!Claim(kOutHostName))
        return false;
    reader_.Arm(*out_); // before the generation: what the counter holds now is old
    return Connect(kOutEventName, &out_->header);
}

bool Host::ConnectInject(bool mixWithInput) {
    GetSharePointerProc share = DriverSharePointer();
    if (!share) {
        error_ = "Unable to connect to Virtual Driver.";
        return false;
    }
    share(nullptr, &in_);
    if (!Claim(kInHostName))
        return false;
    Store(in_->mixWithInput,
          int32_t(mixWithInput ? 1 : 0)); // before the event: the driver reads it then
    return Connect(kInEventName, &in_->header);
}

void Host::Stop() {
    stop_ = true;
    if (event_)
        SetEvent(event_);
}

void Host::Disconnect() {
    if (header_)
        Store(header_->generation, 0);
    if (event_)
        CloseHandle(event_);
    if (marker_)
        CloseHandle(marker_);
    event_ = nullptr;
    marker_ = nullptr;
    header_ = nullptr;
}

Host::Wake Host::Await(DWORD milliseconds, bool streamOpen) {
    DWORD waited = 0;
    int unheld = 0; // looks in a row that found nobody
    for (;;) {
        DWORD slice = streamOpen ? kLivenessMs : milliseconds;
        if (milliseconds != INFINITE)
            slice = std::min(slice, milliseconds - waited);
        if (watch_.Await(event_, slice) == WAIT_OBJECT_0)
            return Wake::Signalled;
        if (milliseconds != INFINITE && (waited += slice) >= milliseconds)
            return Wake::TimedOut;
        if (streamOpen) {
            // The stream's process holds the event from its open to its close;
            // this host holds it once. Nobody else: the process died.
            std::vector<int> holders = platform::NamedObjectHolders(eventName_);
            auto self = std::find(holders.begin(), holders.end(), int(getpid()));
            if (self != holders.end())
                holders.erase(self);
            // Twice in a row, so that one misread table ends no live stream.
            unheld = holders.empty() ? unheld + 1 : 0;
            if (unheld >= 2)
                return Wake::StreamGone;
        }
    }
}

bool Host::RunCapture(const CaptureSink& sink, int streams, DWORD milliseconds) {
    SinkReports reports(sink, *out_);
    while (reports.closed() < streams && !stop_) {
        Wake wake = Await(milliseconds, reports.open());
        if (wake == Wake::TimedOut)
            return false;
        if (stop_)
            break;
        if (wake == Wake::StreamGone) {
            // What the gone process played last is still in the ring.
            if (Load(out_->header.lastMessage) == int32_t(WOM_DONE))
                reader_.ReadStep(*out_, reports);
            reports.End("its playing process is gone");
            continue;
        }
        reader_.ReadStep(*out_, reports);
    }
    return reports.closed() >= streams;
}

bool Host::RunInject(const InjectSource& source, int streams, DWORD milliseconds) {
    StreamFormat format{};
    bool open = false;
    int closed = 0;
    while (closed < streams && !stop_) {
        Wake wake = Await(milliseconds, open);
        if (wake == Wake::TimedOut)
            return false;
        if (stop_)
            break;
        if (wake == Wake::StreamGone) { // its recording process is gone
            format.sampleRate = 0;
            open = false;
            ++closed;
            continue;
        }
        uint32_t ringSize = uint32_t(Load(in_->ringSize));
        if (ringSize > BUFFER_SIZE)
            break;
        auto fill = [&](uint8_t* region, uint32_t length) { source(region, length, format); };
        switch (Load(in_->header.lastMessage)) {
        case int32_t(WIM_OPEN):
            if (open && ++closed >= streams) // a new stream ends the one before
                break;
            open = true;
            format = Load(in_->header.format);
            tolvane::streaming::PrimeInRing(*in_, fill);
            break;
        case int32_t(WIM_CLOSE):
            format.sampleRate = 0;
            open = false;
            ++closed;
            break;
        case int32_t(WIM_DATA):
            open = true;
            if (format.sampleRate == 0)
                format = Load(in_->header.format);
            tolvane::streaming::RefillInRing(*in_, fill);
            break;
        default:
            break;
        }
    }
    return closed >= streams;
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
