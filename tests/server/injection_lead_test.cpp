// VirtualDevDest with a lead (IInjectionLead): the ring is primed and kept
// only that far ahead of the device, the rest of it silence, so a host that
// falls behind is heard as silence and told so, never as bytes heard before.
#include "injection_fixture.h"

#include <tolvane/injection_lead.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace server_test {
namespace {

using testing::HasSubstr;

class InjectionLead : public Injection {
protected:
    void SetUp() override {
        Injection::SetUp();
        ASSERT_EQ(dest_->QueryInterface(IID_IInjectionLead, reinterpret_cast<void**>(&lead_)),
                  S_OK);
    }
    void TearDown() override {
        if (lead_)
            lead_->Release();
        Injection::TearDown();
    }

    // Answers every request with the next bytes of a count (i % 251), held
    // while `hold` is set.
    void CountingHost() {
        sink_.onRequest = [this](const InjectionSink::Request& request) {
            while (hold_)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            for (LONG i = 0; i < request.size; ++i)
                request.region[i] = uint8_t(next_++ % 251);
        };
    }
    std::vector<uint8_t> Counted(uint32_t from, uint32_t count) {
        std::vector<uint8_t> bytes(count);
        for (uint32_t i = 0; i < count; ++i)
            bytes[i] = uint8_t((from + i) % 251);
        return bytes;
    }
    // The ring beyond the lead, from the device's read position on.
    std::vector<uint8_t> BeyondTheLead(uint32_t lead) {
        std::vector<uint8_t> bytes;
        uint32_t read = uint32_t(morlenk::Load(channel_->header.readPos)) % RingSize();
        for (uint32_t i = lead; i < RingSize(); ++i)
            bytes.push_back(channel_->ring[(read + i) % RingSize()]);
        return bytes;
    }

    IInjectionLead* lead_ = nullptr;
    std::atomic<bool> hold_{false};
    std::atomic<uint32_t> next_{0};
};

TEST_F(InjectionLead, TheLeadIsSetPerObjectWithinItsRange) {
    LONG value = -1;
    EXPECT_EQ(lead_->get_Lead(&value), S_OK);
    EXPECT_EQ(value, 0) << "the whole ring by default";
    EXPECT_EQ(lead_->put_Lead(-1), E_INVALIDARG);
    EXPECT_EQ(lead_->put_Lead(10001), E_INVALIDARG);
    EXPECT_EQ(lead_->get_Lead(nullptr), E_INVALIDARG);
    EXPECT_EQ(lead_->put_Lead(20), S_OK);
    EXPECT_EQ(lead_->get_Lead(&value), S_OK);
    EXPECT_EQ(value, 20);

    // Whole frames, never shorter than asked; a lead longer than the ring is
    // the whole ring (its whole frames).
    struct Case {
        LONG ms;
        uint16_t channels, bits;
        uint32_t rate;
        const char* request;
    } cases[] = {
        {5000, 1, 8, 8000, "request 4000 @0"},
        {1, 1, 16, 11025, "request 24 @0"}, // 11.025 frames: 12 of them
        {1, 2, 16, 44100, "request 180 @0"},
        {5000, 1, 16, 11025, "request 11024 @0"}, // a ring of 11,025 bytes
    };
    CountingHost();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(lead_->put_Lead(c.ms), S_OK);
        ASSERT_EQ(dest_->put_Connected(VARIANT_TRUE), S_OK);
        sink_.Clear();
        OpenStream(c.channels, c.bits, c.rate);
        EXPECT_TRUE(sink_.Has(c.request)) << testing::PrintToString(sink_.Events());
        CloseStream();
        ASSERT_EQ(dest_->put_Connected(VARIANT_FALSE), S_OK);
    }
    sink_.onRequest = nullptr;
}

// The priming asks for the lead alone and each refill for what keeps it; the
// device hears the host's bytes in order, and silence beyond the lead.
TEST_F(InjectionLead, OnlyTheLeadIsPrimedAndEachRefillKeepsIt) {
    ASSERT_EQ(lead_->put_Lead(50), S_OK); // 400 bytes of 8,000 Hz mono 8-bit
    CountingHost();
    ASSERT_EQ(dest_->put_Connected(VARIANT_TRUE), S_OK);
    OpenStream(1, 8, 8000);
    EXPECT_TRUE(sink_.Has("request 400 @0")) << testing::PrintToString(sink_.Events());
    EXPECT_EQ(BeyondTheLead(400), std::vector<uint8_t>(RingSize() - 400, 0x80));
    // Past the ring's end once: 25 buffers end exactly on it.
    for (uint32_t taken = 0; taken < 26 * 160; taken += 160) {
        EXPECT_EQ(Take(160), Counted(taken, 160));
        EXPECT_EQ(BeyondTheLead(400), std::vector<uint8_t>(RingSize() - 400, 0x80));
    }
    CloseStream();
    ASSERT_EQ(dest_->put_Connected(VARIANT_FALSE), S_OK);
    sink_.onRequest = nullptr;
}

// A host still answering when the device comes back: what the device takes
// past the host's bytes is silence (the region is silent until written),
// OnDebug says so, and the host's later bytes follow; a device that takes a
// whole ring at once gets the lead and silence, never bytes heard before.
TEST_F(InjectionLead, AHostThatFallsBehindIsHeardAsSilenceAndReported) {
    ASSERT_EQ(dest_->put_StreamMode(MultiThreaded), S_OK); // the request holds the worker only
    ASSERT_EQ(lead_->put_Lead(50), S_OK);
    CountingHost();
    ASSERT_EQ(dest_->put_Connected(VARIANT_TRUE), S_OK);
    OpenStream(1, 8, 8000);
    EXPECT_EQ(Take(160), Counted(0, 160));

    hold_ = true;
    size_t requests = sink_.Count("request");
    std::vector<uint8_t> first(160), late(400);
    uint32_t count = 160;
    morlenk::TakeRecordedData(*channel_, link_, first.data(), count);
    ASSERT_TRUE(Pump([&] { return sink_.Count("request") > requests; })) << "no request";
    count = 400; // while the host still has the request
    morlenk::TakeRecordedData(*channel_, link_, late.data(), count);
    ASSERT_EQ(count, 400u);
    hold_ = false;
    ASSERT_TRUE(Pump([&] { return RingIsFull() && sink_.Count("debug 0 The host caught") > 0; }))
        << testing::PrintToString(sink_.Events());

    EXPECT_EQ(first, Counted(160, 160));
    std::vector<uint8_t> wanted = Counted(320, 240);
    wanted.resize(400, 0x80);
    EXPECT_EQ(late, wanted) << "the host's bytes, then silence where it was late";
    EXPECT_TRUE(sink_.Has("debug 0 The host fell behind: 160 bytes reached the recording "
                          "program before the host wrote them (the lead is 400 bytes); it hears "
                          "silence in their place."))
        << testing::PrintToString(sink_.Events());
    EXPECT_TRUE(sink_.Has("debug 0 The host caught up: the lead is held again; 160 bytes were "
                          "heard as silence."));
    // The bytes the host wrote late were behind the device: they are not
    // heard, the next ones are.
    EXPECT_EQ(Take(160), Counted(720, 160));

    std::vector<uint8_t> whole = Take(RingSize());
    ASSERT_EQ(whole.size(), RingSize());
    wanted = Counted(880, 400);
    wanted.resize(RingSize(), 0x80);
    EXPECT_EQ(whole, wanted) << "a ring taken whole is the lead and silence";
    CloseStream();
    ASSERT_EQ(dest_->put_Connected(VARIANT_FALSE), S_OK);
    sink_.onRequest = nullptr;
}

// A host that offers its bytes as they come (Offer) is asked for those alone,
// at once rather than at the device's next buffer (also before the device's
// first, without a second start), so they are heard with that buffer;
// before its first bytes of a stream the device hears silence unreported,
// after them a buffer past its bytes is silence and reported, and the lead
// still caps what it is asked for.
TEST_F(InjectionLead, AnOfferingHostIsAskedForWhatItOffersAtOnce) {
    ASSERT_EQ(lead_->put_Lead(50), S_OK); // 400 bytes of 8,000 Hz mono 8-bit
    EXPECT_EQ(lead_->Offer(-1), E_INVALIDARG);
    ASSERT_EQ(lead_->Offer(0), S_OK); // nothing yet, but asked for offered bytes only
    CountingHost();
    ASSERT_EQ(dest_->put_Connected(VARIANT_TRUE), S_OK);
    OpenStream(1, 8, 8000);
    EXPECT_EQ(Take(160), std::vector<uint8_t>(160, 0x80));
    CloseStream();
    EXPECT_EQ(sink_.Count("request"), 0u) << "nothing offered, nothing asked";
    EXPECT_EQ(sink_.Count("debug 0 The host fell behind"), 0u);

    OpenStream(1, 8, 8000);
    auto offer = [&](LONG bytes, const std::string& request) {
        SCOPED_TRACE(request);
        ASSERT_EQ(lead_->Offer(bytes), S_OK);
        ASSERT_TRUE(Pump([&] { return sink_.Has(request); }))
            << testing::PrintToString(sink_.Events());
    };
    offer(40, "request 40 @0");
    offer(40, "request 40 @40"); // after the first, where the device reads next
    EXPECT_EQ(sink_.Count("start"), 2u) << "one start a stream";
    std::vector<uint8_t> wanted = Counted(0, 80);
    wanted.resize(160, 0x80);
    EXPECT_EQ(Take(160), wanted) << "the offered bytes with the next buffer, then silence";
    offer(1000, "request 400 @160"); // no further than the lead
    EXPECT_EQ(Take(160), Counted(80, 160));
    EXPECT_EQ(Take(160), Counted(240, 160));
    EXPECT_EQ(Take(160), Counted(400, 160));
    EXPECT_EQ(BeyondTheLead(400), std::vector<uint8_t>(RingSize() - 400, 0x80));

    std::vector<std::string> events = sink_.Events();
    EXPECT_EQ(sink_.Count("debug 0 The host fell behind"), 1u) << testing::PrintToString(events);
    EXPECT_TRUE(sink_.Has("debug 0 The host fell behind: 80 bytes reached the recording "
                          "program before the host wrote them (the lead is 400 bytes); it hears "
                          "silence in their place."))
        << testing::PrintToString(events);
    EXPECT_TRUE(sink_.Has("debug 0 The host caught up: the lead is held again; 80 bytes were "
                          "heard as silence."));
    CloseStream();
    ASSERT_EQ(dest_->put_Connected(VARIANT_FALSE), S_OK);
    sink_.onRequest = nullptr;
}

// Without a lead an offer changes nothing: the whole ring is primed and each
// refill asks for what the device took, and an offer's wake-up neither asks
// for more nor starts the stream again.
TEST_F(InjectionLead, WithoutALeadAnOfferChangesNothing) {
    ASSERT_EQ(lead_->Offer(100), S_OK);
    CountingHost();
    ASSERT_EQ(dest_->put_Connected(VARIANT_TRUE), S_OK);
    OpenStream(1, 8, 8000);
    EXPECT_TRUE(sink_.Has("request 4000 @0"));
    ASSERT_EQ(lead_->Offer(100), S_OK);
    Pump([] { return false; }, 200); // its wake-up, handled
    EXPECT_EQ(Take(160), Counted(0, 160));
    ASSERT_EQ(lead_->Offer(100), S_OK);
    Pump([] { return false; }, 200);
    EXPECT_EQ(sink_.Count("request"), 2u) << testing::PrintToString(sink_.Events());
    EXPECT_TRUE(sink_.Has("request 160 @0"));
    EXPECT_EQ(sink_.Count("start"), 1u);
    CloseStream();
    ASSERT_EQ(dest_->put_Connected(VARIANT_FALSE), S_OK);
    sink_.onRequest = nullptr;
}

} // namespace
} // namespace server_test
