// VirtualDevDest: connecting, priming and refilling the record ring, the
// silence of unfilled bytes, WriteStream and the plain properties.
#include "injection_fixture.h"

#include "support/results.h"
#include "support/test_root.h"

#include <gmock/gmock.h>

#include <unistd.h>

#include <cstring>

namespace server_test {
namespace {

using morlenk::Load;
using testing::ElementsAre;

TEST_F(Injection, ConnectsOnceAndDisconnectsQuietly) {
    VARIANT_BOOL connected = 1;
    EXPECT_HR(dest_->get_Connected(&connected), S_OK);
    EXPECT_EQ(connected, VARIANT_FALSE);
    EXPECT_HR(dest_->put_Connected(VARIANT_FALSE), S_OK) << "disconnecting a disconnected object";
    EXPECT_HR(dest_->put_Connected(VARIANT_TRUE), S_OK);
    int32_t generation = Load(channel_->header.generation);
    EXPECT_NE(generation, 0);
    EXPECT_HR(dest_->put_Connected(7), S_OK) << "a second connect";
    EXPECT_EQ(Load(channel_->header.generation), generation) << "one connection, one worker";
    EXPECT_HR(dest_->get_Connected(&connected), S_OK);
    EXPECT_EQ(connected, VARIANT_TRUE);
    EXPECT_HR(dest_->put_Connected(VARIANT_FALSE), S_OK);
    EXPECT_EQ(Load(channel_->header.generation), 0);
    EXPECT_HR(dest_->get_Connected(&connected), S_OK);
    EXPECT_EQ(connected, VARIANT_FALSE);
    EXPECT_HR(dest_->get_Connected(nullptr), E_INVALIDARG);
}

TEST_F(Injection, MicMuteWhileDisconnectedIsAppliedAtTheNextConnect) {
    VARIANT_BOOL mute = 0;
    EXPECT_HR(dest_->get_MicMute(&mute), S_OK);
    EXPECT_EQ(mute, VARIANT_TRUE) << "replace mode by default";
    morlenk::Store(channel_->mixWithInput, 5);
    EXPECT_HR(dest_->put_MicMute(VARIANT_FALSE), S_OK);
    EXPECT_EQ(Load(channel_->mixWithInput), 5) << "disconnected: only stored";
    EXPECT_HR(dest_->put_Connected(VARIANT_TRUE), S_OK);
    EXPECT_EQ(Load(channel_->mixWithInput), 1);
    EXPECT_HR(dest_->put_MicMute(3), S_OK);
    EXPECT_EQ(Load(channel_->mixWithInput), 0) << "any non-zero value mutes";
    EXPECT_HR(dest_->get_MicMute(&mute), S_OK);
    EXPECT_EQ(mute, 3);
}

TEST_F(Injection, OneHostPerChannel) {
    ASSERT_HR(dest_->put_Connected(VARIANT_TRUE), S_OK);
    InjectionSink otherSink;
    DWORD otherCookie = 0;
    IVirtualDevDest* other = NewObject(otherSink, &otherCookie);
    ASSERT_NE(other, nullptr);
    EXPECT_HR(other->put_Connected(VARIANT_TRUE), E_FAIL);
    EXPECT_THAT(ErrorDescription(),
                testing::HasSubstr("has a host already (process " + std::to_string(getpid()) +
                                   "); one host per channel, so this one does not connect."));
    VARIANT_BOOL connected = 1;
    other->get_Connected(&connected);
    EXPECT_EQ(connected, VARIANT_FALSE);
    EXPECT_HR(dest_->put_Connected(VARIANT_FALSE), S_OK);
    EXPECT_HR(other->put_Connected(VARIANT_TRUE), S_OK) << "the first host has gone";
    EXPECT_HR(other->put_Connected(VARIANT_FALSE), S_OK);
    Unadvise(other, otherCookie);
    EXPECT_EQ(other->Release(), 0u);
}

class InjectionModes : public Injection, public testing::WithParamInterface<STREAM_MODE> {
protected:
    void SetUp() override {
        Injection::SetUp();
        if (!HasFatalFailure()) {
            ASSERT_HR(dest_->put_StreamMode(GetParam()), S_OK);
        }
    }
};

// The whole ring is asked for before OnStreamStart, while the wave-format
// object still reads all zeros; then exactly what was taken, tail first when
// the region wraps.
TEST_P(InjectionModes, PrimesTheRingFirstThenRefillsWhatWasTakenTailFirst) {
    IWAVEFORMATEX* format = nullptr;
    ASSERT_HR(dest_->get_WaveFormat(&format), S_OK);
    std::atomic<LONG> rateDuringRequest{-1};
    sink_.onRequest = [&](const InjectionSink::Request& request) {
        LONG rate = 0;
        format->get_SamplesPerSec(&rate);
        rateDuringRequest = rate;
        memset(request.region, 0x11, size_t(request.size));
    };
    ASSERT_HR(dest_->put_Connected(VARIANT_TRUE), S_OK);
    OpenStream(1, 8, 8000);
    const uint32_t ring = RingSize();
    ASSERT_EQ(ring, 4000u);
    EXPECT_EQ(rateDuringRequest, 0) << "the first request comes before the format is written";
    LONG rate = 0;
    format->get_SamplesPerSec(&rate);
    EXPECT_EQ(rate, 8000);
    format->Release();
    VARIANT_BOOL streaming = 0;
    EXPECT_HR(dest_->get_IsStreaming(&streaming), S_OK);
    EXPECT_EQ(streaming, VARIANT_TRUE);
    EXPECT_EQ(Load(channel_->header.writePos), ring);
    EXPECT_EQ(Load(channel_->header.readPos), 0);

    std::vector<uint8_t> first = Take(3000);
    EXPECT_EQ(first, std::vector<uint8_t>(3000, 0x11)) << "the primed bytes";
    Take(2000); // from 3,000 round to 1,000
    CloseStream();
    std::vector<std::string> requests;
    bool startSeen = false;
    for (const std::string& e : sink_.Events()) {
        if (e == "start")
            startSeen = true;
        if (e.rfind("request", 0) == 0)
            requests.push_back(e + (startSeen ? "" : " (before start)"));
    }
    EXPECT_THAT(requests, ElementsAre("request 4000 @0 (before start)", "request 3000 @0",
                                      "request 1000 @3000", "request 1000 @0"));
    EXPECT_TRUE(sink_.Has("debug 0 Stream started, (format: Tag=1, 8000Hz, 8bits, 1 Channels)."));
    EXPECT_TRUE(
        sink_.Has("debug 0 Recording started, Sample rate:8000Hz, Bits:8Bits, Channels:1."));
    EXPECT_TRUE(sink_.Has("debug 0 Recording ended."));
    EXPECT_TRUE(Pump([&] { return sink_.Has("debug 0 Stream end."); }));
    EXPECT_HR(dest_->get_IsStreaming(&streaming), S_OK);
    EXPECT_EQ(streaming, VARIANT_FALSE);
    ASSERT_HR(dest_->get_WaveFormat(&format), S_OK);
    format->get_SamplesPerSec(&rate);
    EXPECT_EQ(rate, 0) << "zeroed at the stream's end";
    format->Release();
}

// The device can take a buffer while the host is still priming the ring:
// what it took is not heard again, and the refill after the priming fills
// exactly that.
TEST_F(Injection, ABufferTakenDuringThePrimingIsNotHeardTwice) {
    std::vector<uint8_t> takenInside(1000);
    std::atomic<int> requests{0};
    sink_.onRequest = [&](const InjectionSink::Request& request) {
        if (++requests == 1) {
            for (LONG i = 0; i < request.size; ++i)
                request.region[i] = uint8_t(i % 251);
            uint32_t count = uint32_t(takenInside.size());
            morlenk::TakeRecordedData(*channel_, link_, takenInside.data(), count);
            takenInside.resize(count);
        } else {
            memset(request.region, 0xEE, size_t(request.size));
        }
    };
    ASSERT_HR(dest_->put_Connected(VARIANT_TRUE), S_OK);
    OpenStream(1, 8, 8000);
    ASSERT_EQ(takenInside.size(), 1000u);
    for (size_t i = 0; i < takenInside.size(); ++i)
        ASSERT_EQ(takenInside[i], uint8_t(i % 251)) << i;
    ASSERT_TRUE(Pump([&] { return RingIsFull(); })) << "the bytes taken were not refilled";
    std::vector<uint8_t> next = Take(3000);
    ASSERT_EQ(next.size(), 3000u);
    for (size_t i = 0; i < next.size(); ++i)
        ASSERT_EQ(next[i], uint8_t((1000 + i) % 251)) << "the priming's bytes resume at " << i;
    EXPECT_EQ(sink_.Count("request 1000 @0"), 1u) << "the refill of what was taken";
    CloseStream();
    ASSERT_HR(dest_->put_Connected(VARIANT_FALSE), S_OK);
    sink_.onRequest = nullptr;
}

// A handler that disconnects does not wait for the worker that waits for
// it; the worker ends once the handler has returned, and a connect later
// finds the channel free.
TEST_P(InjectionModes, DisconnectingInsideAHandlerReturnsAtOnce) {
    std::atomic<int> requests{0};
    std::atomic<HRESULT> disconnected{E_UNEXPECTED};
    std::atomic<VARIANT_BOOL> connectedInside{1};
    sink_.onRequest = [&](const InjectionSink::Request&) {
        if (++requests != 2)
            return;
        disconnected = dest_->put_Connected(VARIANT_FALSE);
        VARIANT_BOOL connected = 1;
        dest_->get_Connected(&connected);
        connectedInside = connected;
        LONG written = 0;
        VARIANT number{};
        number.vt = VT_I4;
        EXPECT_HR(dest_->WriteStream(number, &written), S_OK) << "the request is still on";
    };
    ASSERT_HR(dest_->put_Connected(VARIANT_TRUE), S_OK);
    OpenStream(1, 8, 8000);
    std::vector<uint8_t> buffer(100);
    uint32_t count = 100;
    morlenk::TakeRecordedData(*channel_, link_, buffer.data(), count);
    ASSERT_TRUE(Pump([&] { return disconnected.load() != E_UNEXPECTED; }));
    EXPECT_HR(disconnected.load(), S_OK);
    EXPECT_EQ(connectedInside.load(), VARIANT_FALSE);
    ASSERT_HR(dest_->put_Connected(VARIANT_TRUE), S_OK) << "after the old worker ended";
    VARIANT_BOOL connected = 0;
    EXPECT_HR(dest_->get_Connected(&connected), S_OK);
    EXPECT_EQ(connected, VARIANT_TRUE);
    Take(10);
    EXPECT_EQ(sink_.Count("request"), 3u) << "the new worker serves the channel";
    ASSERT_HR(dest_->put_Connected(VARIANT_FALSE), S_OK); // no handler after this
    sink_.onRequest = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Modes, InjectionModes, testing::Values(SingleThreaded, MultiThreaded),
                         [](const testing::TestParamInfo<STREAM_MODE>& info) {
                             return info.param == SingleThreaded ? "SingleThreaded"
                                                                 : "MultiThreaded";
                         });

// What the host leaves unwritten is the format's silence: the object clears
// each region before it asks, so older audio never comes round again.
TEST_F(Injection, UnwrittenBytesAreTheFormatsSilence) {
    struct Case {
        uint16_t bits;
        uint8_t silence;
    };
    for (Case c : {Case{8, 0x80}, Case{16, 0x00}}) {
        SCOPED_TRACE(c.bits);
        std::atomic<bool> write{true};
        std::atomic<bool> silentWhenAsked{true};
        sink_.onRequest = [&](const InjectionSink::Request& request) {
            for (LONG i = 0; i < request.size; ++i)
                if (request.region[i] != c.silence)
                    silentWhenAsked = false;
            if (write)
                memset(request.region, 0x11, size_t(request.size));
        };
        ASSERT_HR(dest_->put_Connected(VARIANT_TRUE), S_OK);
        OpenStream(1, c.bits, 8000);
        write = false;
        Take(1000);
        std::vector<uint8_t> wrapped = Take(RingSize());
        EXPECT_EQ(std::vector<uint8_t>(wrapped.end() - 1000, wrapped.end()),
                  std::vector<uint8_t>(1000, c.silence));
        EXPECT_TRUE(silentWhenAsked);
        CloseStream();
        ASSERT_HR(dest_->put_Connected(VARIANT_FALSE), S_OK);
        sink_.onRequest = nullptr;
    }
}

// VARIANTs for WriteStream, each cleared by the caller.
VARIANT Bytes(const std::vector<uint8_t>& bytes) {
    VARIANT v{};
    v.vt = VT_ARRAY | VT_UI1;
    // A count of 0 gives a valid array without elements; the copy is then skipped because data()
    // of an empty vector may be null.
    v.parray = SafeArrayCreateVector(VT_UI1, 0, ULONG(bytes.size()));
    void* data = nullptr;
    SafeArrayAccessData(v.parray, &data);
    if (!bytes.empty())
        memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(v.parray);
    return v;
}

VARIANT Text(const char16_t* text) {
    VARIANT v{};
    v.vt = VT_BSTR;
    // A null BSTR counts as an empty string in COM, and the test expects its NUL to be written as
    // one byte.
    v.bstrVal = text ? SysAllocString(text) : nullptr;
    return v;
}

TEST_F(Injection, WriteStreamCopiesWhatFitsFromTheRegionsStart) {
    VARIANT ten = Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    VARIANT two = Bytes({21, 22});
    VARIANT empty = Bytes({});
    VARIANT ab = Text(u"AB");
    VARIANT null = Text(nullptr);
    VARIANT number{};
    number.vt = VT_I4;
    number.lVal = 0x01020304;
    VARIANT textRef{};
    textRef.vt = VT_BSTR | VT_BYREF;
    textRef.pbstrVal = &ab.bstrVal;
    VARIANT arrayRef{};
    arrayRef.vt = VT_ARRAY | VT_UI1 | VT_BYREF;
    arrayRef.pparray = &two.parray;
    VARIANT variantRef{};
    variantRef.vt = VT_VARIANT | VT_BYREF;
    variantRef.pvarVal = &ten;
    VARIANT selfRef{};
    selfRef.vt = VT_VARIANT | VT_BYREF;
    selfRef.pvarVal = &selfRef;

    struct Case {
        const char* label;
        VARIANT* data;
        LONG returned;
        std::vector<uint8_t> region; // of 4 bytes, silence 0x00 before each case
    };
    const Case cases[] = {
        {"more bytes than asked for", &ten, 4, {1, 2, 3, 4}},
        {"fewer bytes", &two, 2, {21, 22, 0, 0}},
        {"a string, its NUL included", &ab, 3, {'A', 'B', 0, 0}},
        {"a string by reference", &textRef, 3, {'A', 'B', 0, 0}},
        {"an array by reference", &arrayRef, 2, {21, 22, 0, 0}},
        {"a VARIANT by reference", &variantRef, 4, {1, 2, 3, 4}},
        {"a null string: its NUL", &null, 1, {0, 0, 0, 0}},
        {"an empty array", &empty, -1, {0, 0, 0, 0}},
        {"an integer", &number, -1, {0, 0, 0, 0}},
        {"a VARIANT referring to itself", &selfRef, -1, {0, 0, 0, 0}},
    };
    std::atomic<int> ran{0};
    std::vector<uint8_t> afterwards;
    sink_.onRequest = [&](const InjectionSink::Request& request) {
        if (request.size != 4)
            return;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            memset(request.region, 0, 4);
            LONG returned = 99;
            EXPECT_HR(dest_->WriteStream(*c.data, &returned), S_OK);
            EXPECT_EQ(returned, c.returned);
            EXPECT_EQ(std::vector<uint8_t>(request.region, request.region + 4), c.region);
            ++ran;
        }
        memset(request.region, 0x44, 2); // a direct write stays too
        dest_->WriteStream(two, nullptr);
    };
    LONG returned = 99;
    EXPECT_HR(dest_->WriteStream(ten, &returned), E_FAIL) << "no request in progress";
    EXPECT_EQ(returned, 99);
    ASSERT_HR(dest_->put_Connected(VARIANT_TRUE), S_OK);
    OpenStream(2, 16, 44100);
    std::vector<uint8_t> taken = Take(4);
    EXPECT_EQ(ran, int(std::size(cases)));
    EXPECT_HR(dest_->WriteStream(ten, &returned), E_FAIL) << "after the handler";
    EXPECT_EQ(returned, 99);
    // The last request's bytes come round once the ring has been taken.
    taken = Take(RingSize());
    EXPECT_EQ(std::vector<uint8_t>(taken.end() - 4, taken.end()),
              (std::vector<uint8_t>{0x44, 0x44, 0, 0}));
    for (VARIANT* v : {&ten, &two, &empty, &ab, &null})
        VariantClear(v);
}

TEST_F(Injection, PropertiesAnswerWithoutAStream) {
    STREAM_MODE mode = MultiThreaded;
    EXPECT_HR(dest_->get_StreamMode(&mode), S_OK);
    EXPECT_EQ(mode, SingleThreaded);
    EXPECT_HR(dest_->put_StreamMode(STREAM_MODE(42)), S_OK);
    EXPECT_HR(dest_->get_StreamMode(&mode), S_OK);
    EXPECT_EQ(int(mode), 42) << "kept without validation";
    VARIANT_BOOL streaming = 1;
    EXPECT_HR(dest_->get_IsStreaming(&streaming), S_OK);
    EXPECT_EQ(streaming, VARIANT_FALSE);
    IUnknown* control = nullptr;
    EXPECT_HR(dest_->get_ControlInterface(&control), S_OK);
    IUnknown* identity = nullptr;
    dest_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    EXPECT_EQ(control, identity);
    control->Release();
    identity->Release();
    IWAVEFORMATEX* format = nullptr;
    ASSERT_HR(dest_->get_WaveFormat(&format), S_OK);
    LONG_PTR address = 0;
    format->get_Address(&address);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(address), 18), std::string(18, '\0'));
    format->Release();
}

// A disconnect during a stream leaves the object with no stream: it does not
// follow the channel any more, so it cannot see the close.
TEST_F(Injection, ADisconnectDuringAStreamEndsTheObjectsStream) {
    ASSERT_HR(dest_->put_Connected(VARIANT_TRUE), S_OK);
    OpenStream(2, 16, 44100);
    ASSERT_HR(dest_->put_Connected(VARIANT_FALSE), S_OK);
    VARIANT_BOOL streaming = 1;
    EXPECT_HR(dest_->get_IsStreaming(&streaming), S_OK);
    EXPECT_EQ(streaming, VARIANT_FALSE);
    BSTR name = SysAllocString(u"any.wav");
    EXPECT_HR(dest_->Play(name), E_FAIL);
    SysFreeString(name);
    EXPECT_EQ(ErrorDescription(), "Not in streaming mode.");
    // Reconnected during the same stream: the next buffer brings it back.
    size_t starts = sink_.Count("start");
    ASSERT_HR(dest_->put_Connected(VARIANT_TRUE), S_OK);
    Take(100);
    EXPECT_EQ(sink_.Count("start"), starts + 1);
    EXPECT_HR(dest_->get_IsStreaming(&streaming), S_OK);
    EXPECT_EQ(streaming, VARIANT_TRUE);
}

TEST_F(Injection, AboutBoxShowsTheControlsDialog) {
    EXPECT_HR(dest_->AboutBox(), S_OK);
    std::string log = test_support::ReadFile(test_support::InRoot("ui.log"));
    EXPECT_THAT(log, testing::HasSubstr("template 203"));
    EXPECT_THAT(log, testing::HasSubstr("title \"About Tolvane Control\""));
    EXPECT_THAT(log, testing::HasSubstr("\"Tolvane Control \""));
}

} // namespace
} // namespace server_test
