#include "channel_host.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace morlenk;

namespace channel_host {
namespace {

using GetSharePointerProc = void (*)(OutChannel**, InChannel**);

} // namespace

Host::~Host() {
    Disconnect();
}

bool Host::Connect(const char* eventName, StreamChannel* header) {
    event_ = CreateEventA(nullptr, FALSE, FALSE, eventName);
    if (!event_) {
        error_ = "Unable to create the event.";
        return false;
    }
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
    return Connect(kOutEventName, &out_->header);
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
    event_ = nullptr;
    header_ = nullptr;
}

bool Host::RunCapture(const CaptureSink& sink, int streams, DWORD milliseconds) {
    StreamFormat format{};
    // Takes what the driver has put into the ring since the last wake-up.
    auto take = [&] {
        if (format.sampleRate == 0) {
            format = Load(out_->header.format); // the open was missed
            sink.opened(format);
        }
        // Positions as the driver left them, each read once and checked.
        uint32_t write = Load(out_->header.writePos);
        uint32_t read = uint32_t(Load(out_->header.readPos));
        if (write > BUFFER_SIZE || read > BUFFER_SIZE || write == read)
            return;
        uint32_t taken;
        if (write > read) {
            sink.data(out_->ring + read, write - read);
            taken = write - read;
        } else {
            sink.data(out_->ring + read, BUFFER_SIZE - read);
            sink.data(out_->ring, write);
            taken = BUFFER_SIZE - read + write;
        }
        Store(out_->header.readPos, int32_t(write));
        Store(out_->header.unreadBytes, int32_t(uint32_t(Load(out_->header.unreadBytes)) - taken));
    };
    int closed = 0;
    while (closed < streams && !stop_) {
        if (watch_.Await(event_, milliseconds) != WAIT_OBJECT_0)
            return false;
        if (stop_)
            break;
        switch (Load(out_->header.lastMessage)) {
        case int32_t(WOM_OPEN):
            format = Load(out_->header.format);
            sink.opened(format);
            break;
        case int32_t(WOM_CLOSE):
            // The wake-ups of the last buffers may have run into the close's
            // one, leaving their bytes unread in the ring.
            take();
            format.sampleRate = 0;
            sink.closed();
            ++closed;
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
    int closed = 0;
    while (closed < streams && !stop_) {
        if (watch_.Await(event_, milliseconds) != WAIT_OBJECT_0)
            return false;
        if (stop_)
            break;
        uint32_t ringSize = uint32_t(Load(in_->ringSize));
        if (ringSize > BUFFER_SIZE)
            break;
        switch (Load(in_->header.lastMessage)) {
        case int32_t(WIM_OPEN):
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
            ++closed;
            break;
        case int32_t(WIM_DATA): {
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
            Store(in_->header.unreadBytes,
                  int32_t(uint32_t(Load(in_->header.unreadBytes)) + refilled));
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
