// The host side of the exchange area's two channels, in its simplest form: the
// calling thread waits on a channel's event and acts on each wake-up as the
// rules of the exchange area say. Connect, the wake loop and disconnect are the
// automation server's (streaming/stream_connection.h), run on the caller's
// thread. The driver library must be loadable in this process ("Morlenk.DLL"
// in the system directory).
#pragma once

#include <morlenk/exchange_area.h>
#include <streaming/out_channel_reader.h>
#include <streaming/stream_connection.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace channel_host {

// What the capturing host is told, in stream order.
struct CaptureSink {
    std::function<void(morlenk::StreamFormat)> opened = [](morlenk::StreamFormat) {};
    std::function<void(const uint8_t* data, uint32_t size)> data = [](const uint8_t*, uint32_t) {};
    // The host fell more than a ring behind: that many bytes were overwritten
    // before it could take them.
    std::function<void(uint64_t lost)> overrun = [](uint64_t) {};
    // The stream ends without its close: its playing process is gone, or a new
    // stream opened. closed follows.
    std::function<void(const char* why)> abandoned = [](const char*) {};
    std::function<void()> closed = [] {};
};

// Fills a region of the record ring; the format is the stream's.
using InjectSource = std::function<void(uint8_t* region, uint32_t size, morlenk::StreamFormat)>;

class Host {
public:
    Host() = default;
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Connects to the out channel (capture) or the in channel (inject): loads
    // the driver library, refuses a channel that has a live host already,
    // creates the channel's event and writes a new generation. False, with
    // the reason in error(), when that fails.
    bool ConnectCapture();
    bool ConnectInject(bool mixWithInput);

    // Runs the wake-ups until `streams` streams have closed, stop() was called
    // or milliseconds passed without a wake-up. A stream whose process is gone
    // (killed) counts as closed within about a second. Whether the streams all
    // closed.
    bool RunCapture(const CaptureSink& sink, int streams, DWORD milliseconds);
    bool RunInject(const InjectSource& source, int streams, DWORD milliseconds);

    // Whether runs watch the channel between close wake-ups
    // (streaming/adaptive_watch.h); on by default. Before connecting.
    void SetWatching(bool on) {
        capture_.SetWatching(on);
        inject_.SetWatching(on);
    }

    // Ends a run from another thread.
    void Stop();
    // Disconnects: generation 0, event closed.
    void Disconnect();

    const char* error() const { return error_.c_str(); }

private:
    // The connect's result as the error() text, in the server objects'
    // words; true when connected.
    bool Connected(tolvane::streaming::ConnectResult result, bool playback,
                   const std::string& holder);

    tolvane::streaming::OutChannelReader reader_; // the automation server's
    tolvane::streaming::CaptureConnection capture_{"channelhost capture"};
    tolvane::streaming::InjectionConnection inject_{"channelhost inject"};
    std::atomic<bool> stop_{false};
    std::string error_;
};

// Sources for injection.
InjectSource ToneSource(double hertz);
InjectSource CounterSource(); // byte i of the stream is i & 0xFF

} // namespace channel_host
