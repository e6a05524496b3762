#include "channel_host.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <platform/root.h>

#include <unistd.h>
#include <vector>

using namespace morlenk;

namespace channel_host {
namespace {

using GetSharePointerProc = void (*)(OutChannel**, InChannel**);

// How often an open stream's process is looked for while no wake-up comes.
constexpr DWORD kLivenessMs = 250;

// Bytes between the out channel's positions; equal positions read as empty.
uint32_t Distance(uint32_t read, uint32_t write) {
    return write >= read ? write - read : BUFFER_SIZE - read + write;
}

// Sets the out channel's unreadBytes to what the positions show: at a connect
// and at a stream's open it still counts bytes that nobody will take any more.
void Recount(StreamChannel& header) {
    uint32_t read = uint32_t(Load(header.readPos));
    uint32_t write = Load(header.writePos);
    uint32_t unread = uint32_t(Load(header.unreadBytes));
    uint32_t shown = (read <= BUFFER_SIZE && write <= BUFFER_SIZE) ? Distance(read, write) : 0;
    AddShared(header.unreadBytes, shown - unread);
}

} // namespace

Host::~Host() {
    Disconnect();
}

bool Host::Claim(const char* hostName) {
    // One host per channel: two would each take part of the stream. The
    // marker lives exactly as long as a live process holds it.
    marker_ = CreateEventA(nullptr, TRUE, FALSE, hostName);
    if (marker_ && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(marker_);
        marker_ = nullptr;
        std::string who = "another process";
        for (int pid : platform::NamedObjectHolders(hostName))
            who = "process " + std::to_string(pid);
        error_ = "the channel has a host already (" + who +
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
    HMODULE driver = LoadLibraryA("Morlenk.DLL");
    auto share =
        driver ? reinterpret_cast<GetSharePointerProc>(GetProcAddress(driver, "GetSharePointer"))
               : nullptr;
    if (!share) {
        error_ = "Morlenk Driver is not loaded.";
        return false;
    }
    share(&out_, nullptr);
    if (!Claim(kOutHostName) || !Connect(kOutEventName, &out_->header))
        return false;
    Recount(out_->header);
    return true;
}

bool Host::ConnectInject(bool mixWithInput) {
    HMODULE driver = LoadLibraryA("Morlenk.DLL");
    auto share =
        driver ? reinterpret_cast<GetSharePointerProc>(GetProcAddress(driver, "GetSharePointer"))
               : nullptr;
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
    for (;;) {
        DWORD slice = streamOpen ? kLivenessMs : milliseconds;
        if (milliseconds != INFINITE)
            slice = std::min(slice, milliseconds - waited);
        if (WaitForSingleObject(event_, slice) == WAIT_OBJECT_0)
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
            if (holders.empty())
                return Wake::StreamGone;
        }
    }
}

bool Host::RunCapture(const CaptureSink& sink, int streams, DWORD milliseconds) {
    StreamFormat format{};
    bool open = false;
    // Takes what the driver has put into the ring since the last wake-up.
    auto take = [&] {
        if (format.sampleRate == 0) {
            format = Load(out_->header.format); // the open was missed
            sink.opened(format);
        }
        open = true;
        // The count first: the driver adds to it before it moves writePos, so
        // a count read before the positions never exceeds what they show.
        uint32_t unread = uint32_t(std::max(Load(out_->header.unreadBytes), 0));
        uint32_t write = Load(out_->header.writePos);
        uint32_t read = uint32_t(Load(out_->header.readPos));
        if (write > BUFFER_SIZE || read > BUFFER_SIZE)
            return;
        uint32_t taken = Distance(read, write);
        uint32_t start = read;
        if (unread > BUFFER_SIZE) {
            // The writer lapped this host: the ring holds its last BUFFER_SIZE
            // bytes, oldest at writePos.
            sink.overrun(unread - BUFFER_SIZE);
            start = write % BUFFER_SIZE;
            taken = BUFFER_SIZE;
        } else if (write == read && unread == BUFFER_SIZE) {
            taken = BUFFER_SIZE; // equal positions, and a full ring unread
        }
        if (taken == 0)
            return;
        uint32_t first = std::min(taken, BUFFER_SIZE - start);
        sink.data(out_->ring + start, first);
        if (taken > first)
            sink.data(out_->ring, taken - first);
        Store(out_->header.readPos, int32_t(write));
        AddShared(out_->header.unreadBytes, 0u - (unread > BUFFER_SIZE ? unread : taken));
    };
    int closed = 0;
    auto end = [&](const char* abandoned) {
        if (abandoned)
            sink.abandoned(abandoned);
        format.sampleRate = 0;
        open = false;
        sink.closed();
        ++closed;
    };
    while (closed < streams && !stop_) {
        Wake wake = Await(milliseconds, open);
        if (wake == Wake::TimedOut)
            return false;
        if (stop_)
            break;
        if (wake == Wake::StreamGone) {
            take();
            end("its playing process is gone");
            continue;
        }
        switch (Load(out_->header.lastMessage)) {
        case int32_t(WOM_OPEN):
            if (open) {
                end("a new stream opened before it closed");
                if (closed >= streams)
                    break;
            }
            Recount(out_->header);
            format = Load(out_->header.format);
            sink.opened(format);
            open = true;
            break;
        case int32_t(WOM_CLOSE):
            // The wake-ups of the last buffers may have run into the close's
            // one, leaving their bytes unread in the ring.
            take();
            end(nullptr);
            break;
        case int32_t(WOM_DONE):
            take();
            break;
        default:
            break;
        }
    }
    return closed >= streams;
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
        switch (Load(in_->header.lastMessage)) {
        case int32_t(WIM_OPEN):
            if (open && ++closed >= streams) // a new stream ends the one before
                break;
            open = true;
            format = Load(in_->header.format);
            if (Load(in_->header.readPos) == 0 && Load(in_->header.writePos) == 0) {
                source(in_->ring, ringSize, format); // prime the whole ring
                Store(in_->header.readPos, 0);
                Store(in_->header.writePos, ringSize);
                Store(in_->header.unreadBytes, int32_t(ringSize));
            }
            break;
        case int32_t(WIM_CLOSE):
            format.sampleRate = 0;
            open = false;
            ++closed;
            break;
        case int32_t(WIM_DATA): {
            open = true;
            if (format.sampleRate == 0)
                format = Load(in_->header.format);
            uint32_t c = uint32_t(Load(in_->header.readPos));
            uint32_t d = Load(in_->header.writePos);
            if (c > ringSize || d > ringSize || c == d)
                break;
            uint32_t refilled;
            if (c < d) {
                source(in_->ring + d, ringSize - d, format);
                source(in_->ring, c, format);
                refilled = ringSize - d + c;
            } else {
                source(in_->ring + d, c - d, format);
                refilled = c - d;
            }
            AddShared(in_->header.unreadBytes, refilled);
            Store(in_->header.writePos, c);
            break;
        }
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
