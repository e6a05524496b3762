// VirtualDevDest in the test's process, with the test playing the driver's
// part: the object links the real driver library and its exchange area, and
// the test opens, takes from and closes the record stream with the driver's
// own channel functions, as the virtual record device would.
#pragma once

#include "server_fixture.h"

#include "channels.h"

#include <support/com_events.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace server_test {

// An event sink for _IIVirtualDevDestEvents that writes down every event
// (its name, and the report's text and code) and lets the test answer data
// requests. Safe to be called on the worker thread.
class InjectionSink final : public test_support::EventSink {
public:
    struct Request {
        uint8_t* region;
        LONG size;
    };

    InjectionSink() : EventSink(&DIID__IIVirtualDevDestEvents) {}
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override;

    // "start", "end", "request <size> @<ring offset>", "playend",
    // "debug <code> <text>", in the order they came.
    std::vector<std::string> Events();
    bool Has(const std::string& event);
    size_t Count(const std::string& prefix);
    void Clear();

    const uint8_t* ring = nullptr; // for the offsets of requests
    std::function<void(const Request&)> onRequest;

private:
    std::mutex lock_;
    std::vector<std::string> events_;
};

class Injection : public ServerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new VirtualDevDest with a sink advised; null on failure.
    IVirtualDevDest* NewObject(InjectionSink& sink, DWORD* cookie);
    void Unadvise(IVirtualDevDest* object, DWORD cookie);

    // Handles this thread's messages until done() or the time-out.
    bool Pump(const std::function<bool()>& done, int timeoutMs = 10000);
    // Opens a record stream as the device does and waits for OnStreamStart.
    void OpenStream(uint16_t channels, uint16_t bits, uint32_t rate);
    // Takes count bytes as a returned buffer does and waits for the refill;
    // the bytes taken.
    std::vector<uint8_t> Take(uint32_t count);
    void CloseStream();
    bool RingIsFull() const;
    uint32_t RingSize() const { return uint32_t(morlenk::Load(channel_->ringSize)); }

    morlenk::InChannel* channel_ = nullptr;
    morlenk::EventLink link_{morlenk::kInEventName};
    IVirtualDevDest* dest_ = nullptr;
    InjectionSink sink_;
    DWORD cookie_ = 0;
};

// The text of the thread's error information, or "" without one.
std::string ErrorDescription();

} // namespace server_test
