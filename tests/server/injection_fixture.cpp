#include "injection_fixture.h"

#include "support/results.h"

#include "streaming/driver_link.h"

#include <gtest/gtest.h>
#include <support/wave_images.h>

namespace server_test {

using morlenk::Load;

HRESULT InjectionSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                              EXCEPINFO*, UINT*) {
    std::string event;
    switch (id) {
    case 1: // OnDebug(Msg, RefCode): arguments in reverse order
        event = "debug " + std::to_string(params->rgvarg[0].lVal) + " " +
                test_support::Text(params->rgvarg[1].bstrVal);
        break;
    case 2:
        event = "start";
        break;
    case 3:
        event = "end";
        break;
    case 4: {
        Request request{reinterpret_cast<uint8_t*>(params->rgvarg[0].llVal),
                        params->rgvarg[1].lVal};
        event = "request " + std::to_string(request.size) + " @" +
                std::to_string(request.region - ring);
        {
            // Written down before the handler runs, and the lock is let go first: a handler that
            // asks the sink for its events, or causes another event on this thread, would
            // otherwise block on a mutex it already holds.
            std::lock_guard lock(lock_);
            events_.push_back(event);
        }
        if (onRequest)
            onRequest(request);
        return S_OK;
    }
    case 5:
        event = "playend";
        break;
    default:
        event = "unknown " + std::to_string(id);
    }
    std::lock_guard lock(lock_);
    events_.push_back(event);
    return S_OK;
}

std::vector<std::string> InjectionSink::Events() {
    std::lock_guard lock(lock_);
    return events_;
}

bool InjectionSink::Has(const std::string& event) {
    std::lock_guard lock(lock_);
    for (const std::string& e : events_)
        if (e == event)
            return true;
    return false;
}

// Matches at the start of the text alone, so "end" counts OnStreamEnd but not "playend".
size_t InjectionSink::Count(const std::string& prefix) {
    std::lock_guard lock(lock_);
    size_t count = 0;
    for (const std::string& e : events_)
        count += e.rfind(prefix, 0) == 0;
    return count;
}

void InjectionSink::Clear() {
    std::lock_guard lock(lock_);
    events_.clear();
}

void Injection::SetUp() {
    ServerTest::SetUp();
    ASSERT_HR(Register(), S_OK);
    ASSERT_EQ(tolvane::streaming::LinkDriver(nullptr, &channel_), 0);
    sink_.ring = channel_->ring;
    dest_ = NewObject(sink_, &cookie_);
    ASSERT_NE(dest_, nullptr);
}

void Injection::TearDown() {
    if (dest_) {
        // The disconnect comes before the unadvise and the release, which has to be the last one:
        // a count above 0 means a reference leaked.
        dest_->put_Connected(VARIANT_FALSE);
        Unadvise(dest_, cookie_);
        EXPECT_EQ(dest_->Release(), 0u);
    }
    EXPECT_EQ(sink_.References(), 1);
    if (link_.event)
        CloseHandle(link_.event);
    ServerTest::TearDown();
}

IVirtualDevDest* Injection::NewObject(InjectionSink& sink, DWORD* cookie) {
    HRESULT status = S_OK;
    IVirtualDevDest* object = test_support::CreateAdvised<IVirtualDevDest>(
        CLSID_VirtualDevDest, IID_IVirtualDevDest, DIID__IIVirtualDevDestEvents, &sink, cookie,
        &status);
    EXPECT_HR(status, S_OK);
    return object;
}

void Injection::Unadvise(IVirtualDevDest* object, DWORD cookie) {
    test_support::Unadvise(object, DIID__IIVirtualDevDestEvents, cookie);
}

bool Injection::Pump(const std::function<bool()>& done, int timeoutMs) {
    if (!test_support::PumpUntil(done, timeoutMs))
        return false;
    // What was posted before done() came true (routed reports).
    test_support::DispatchPosted();
    return true;
}

void Injection::OpenStream(uint16_t channels, uint16_t bits, uint32_t rate) {
    WAVEFORMATEX format = wave_images::Pcm(channels, rate, bits);
    // Counted before the stream opens, so that a "start" left by an earlier stream does not end
    // the wait.
    size_t starts = sink_.Count("start");
    morlenk::OpenInStream(*channel_, link_, format);
    ASSERT_TRUE(Pump([&] { return sink_.Count("start") > starts; })) << "no OnStreamStart";
}

bool Injection::RingIsFull() const {
    // Positions at the ring's end stand for its start; equal positions alone
    // would also be a ring taken whole and not refilled yet.
    uint32_t ring = RingSize();
    // After the priming of a 4,000-byte ring writePos is 4000 and readPos 0: both give 0, and
    // 4,000 unread bytes tell full from empty.
    uint32_t write = Load(channel_->header.writePos) % ring;
    uint32_t read = uint32_t(Load(channel_->header.readPos)) % ring;
    return write == read && uint32_t(Load(channel_->header.unreadBytes)) == ring;
}

std::vector<uint8_t> Injection::Take(uint32_t count) {
    std::vector<uint8_t> buffer(count, 0x33);
    // Passed in as the wanted count and read back as the count delivered, which sets the length
    // returned.
    uint32_t taken = count;
    morlenk::TakeRecordedData(*channel_, link_, buffer.data(), taken);
    buffer.resize(taken);
    EXPECT_TRUE(Pump([&] { return RingIsFull(); })) << "the ring was not refilled";
    return buffer;
}

void Injection::CloseStream() {
    size_t ends = sink_.Count("end");
    morlenk::CloseInStream(*channel_, link_);
    EXPECT_TRUE(Pump([&] { return sink_.Count("end") > ends; })) << "no OnStreamEnd";
}

std::string ErrorDescription() {
    return test_support::TakeErrorInfo().description;
}

} // namespace server_test
