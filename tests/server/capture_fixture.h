// VirtualDevSource in a test's process: the object made through COM as a host
// makes it, a sink that writes down every event, and a player that drives
// the out channel with the driver's own channel operations.
#pragma once

#include "server_fixture.h"

#include <morlenk/exchange_area.h>
#include <support/com_events.h>
#include <support/pattern.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace server_test {

// Writes down the events of _IVirtualDevSourceEvents as text, with the data of
// each OnStreamData copied inside the handler. Thread-safe: in MultiThreaded
// mode the worker calls it.
class EventLog final : public test_support::EventSink {
public:
    EventLog() : EventSink(&DIID__IVirtualDevSourceEvents) {}
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override;

    // "start", "data N", "end", "record-end": the stream events in order.
    std::vector<std::string> Stream() const;
    // "text|code" of every OnDebug, in order.
    std::vector<std::string> Texts() const;
    std::string Data() const;
    bool Has(const std::string& entry) const;
    size_t Count(const std::string& entry) const;
    // The thread each OnStreamData ran on.
    std::vector<std::thread::id> DataThreads() const;

    // Called inside the handler, after the entry is written down (the
    // event's name as in Stream(), and the chunk for data).
    std::function<void(const std::string& event, const uint8_t* data, int32_t size)> inside;

private:
    mutable std::mutex lock_;
    std::vector<std::string> stream_, texts_;
    std::vector<std::thread::id> dataThreads_;
    std::string data_;
};

// Plays into the out channel as the driver does when a program plays into
// "Virtual Device Playback": the channel operations of the driver library
// itself, on the caller's thread.
class ChannelPlayer {
public:
    ChannelPlayer();
    ~ChannelPlayer();
    void Open(uint32_t rate, uint16_t bits, uint16_t channels);
    void Play(const std::string& bytes);
    void Close();
    morlenk::OutChannel& channel() { return *channel_; }

private:
    morlenk::OutChannel* channel_ = nullptr;
    void* link_;
};

using test_support::PumpUntil;

using test_support::Pattern;

class CaptureTest : public ServerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new capture object with `log` connected to its events.
    IVirtualDevSource* NewSource(EventLog& log, DWORD* cookie = nullptr);
    void Disconnect(IVirtualDevSource* source, DWORD cookie);

    IVirtualDevSource* source_ = nullptr;
    EventLog log_;
    DWORD cookie_ = 0;
};

// "description|source" of the thread's error information, or "<none>".
std::string ErrorDescription();

} // namespace server_test
