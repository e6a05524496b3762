// VirtualDevDest's members that carry no audio of the host: the write-data
// callback and the receivers of SetDestination.
#include "injection_fixture.h"

#include "support/results.h"
#include "virtual_dev_dest_destination.h"

#include <gmock/gmock.h>

#include <cstring>

namespace server_test {
namespace {

using testing::ElementsAre;

// The write-data callback: writes its fill byte into up to `write` bytes.
struct CallbackState {
    std::mutex lock;
    std::vector<std::string> calls;
    // What WriteData returns, and with it the number of bytes it fills; the test also sets it
    // above the region's length and below zero.
    LONG answer = 0;
    uint8_t* ring = nullptr;
};
CallbackState callbackState;

LONG WINAPI WriteData(LONG receiver, LONG code, LONG_PTR region, LONG length) {
    std::lock_guard lock(callbackState.lock);
    auto* bytes = reinterpret_cast<uint8_t*>(region);
    callbackState.calls.push_back(std::to_string(receiver) + " " + std::to_string(code) + " @" +
                                  std::to_string(bytes - callbackState.ring) + " " +
                                  std::to_string(length));
    memset(bytes, 0x5A, size_t(std::min(length, std::max<LONG>(callbackState.answer, 0))));
    return callbackState.answer;
}

// A receiver object of another program: only the member positions called
// are known, so every member up to the 48th is declared, in order (the
// function table follows the declarations), and each writes down its call.
class FakeReceiver : public IUnknown {
public:
    // The id passed here is the one receiver interface the object admits to, so a single class can
    // stand for the rate receiver, the format receiver or a stranger.
    explicit FakeReceiver(const IID& iid) : iid_(iid) {}
    IUnknown* Unknown() { return this; }

    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_)) {
            ++refs;
            *ppv = static_cast<IUnknown*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ULONG(++refs); }
    // Counts without deleting: the receivers live on the tests' stacks, and refs is still read
    // after the last release by the object under test.
    ULONG Release() override { return ULONG(--refs); }
    // IUnknown's three methods take the first positions of the table, so the numbering starts at
    // 4. Removing or reordering a member would shift those behind it, and a call would land on the
    // wrong one.
    virtual HRESULT Member4() { return Note("unexpected member 4"); }
    virtual HRESULT Member5() { return Note("unexpected member 5"); }
    virtual HRESULT Member6() { return Note("unexpected member 6"); }
    virtual HRESULT Member7() { return Note("unexpected member 7"); }
    virtual HRESULT Member8() { return Note("unexpected member 8"); }
    virtual HRESULT Member9() { return Note("unexpected member 9"); }
    virtual HRESULT Member10() { return Note("unexpected member 10"); }
    virtual HRESULT Member11() { return Note("unexpected member 11"); }
    virtual HRESULT Member12() { return Note("unexpected member 12"); }
    virtual HRESULT Member13() { return Note("unexpected member 13"); }
    virtual HRESULT Member14() { return Note("unexpected member 14"); }
    virtual HRESULT Member15(LONG rate) { return Note("15: " + std::to_string(rate)); }
    virtual HRESULT Member16() { return Note("unexpected member 16"); }
    virtual HRESULT Member17(LONG bits) { return Note("17: " + std::to_string(bits)); }
    virtual HRESULT Member18() { return Note("unexpected member 18"); }
    virtual HRESULT Member19() { return Note("unexpected member 19"); }
    virtual HRESULT Member20() { return Note("unexpected member 20"); }
    virtual HRESULT Member21() { return Note("unexpected member 21"); }
    virtual HRESULT Member22() { return Note("unexpected member 22"); }
    virtual HRESULT Member23() { return Note("unexpected member 23"); }
    virtual HRESULT Member24() { return Note("unexpected member 24"); }
    virtual HRESULT Member25() { return Note("unexpected member 25"); }
    virtual HRESULT Member26() { return Note("unexpected member 26"); }
    virtual HRESULT Member27() { return Note("unexpected member 27"); }
    virtual HRESULT Member28() { return Note("unexpected member 28"); }
    virtual HRESULT Member29() { return Note("unexpected member 29"); }
    virtual HRESULT Member30() { return Note("unexpected member 30"); }
    virtual HRESULT Member31() { return Note("unexpected member 31"); }
    virtual HRESULT Member32() { return Note("unexpected member 32"); }
    virtual HRESULT Member33() { return Note("unexpected member 33"); }
    virtual HRESULT Member34() { return Note("unexpected member 34"); }
    virtual HRESULT Member35() { return Note("unexpected member 35"); }
    virtual HRESULT Member36() { return Note("unexpected member 36"); }
    virtual HRESULT Member37() { return Note("unexpected member 37"); }
    virtual HRESULT Member38() { return Note("unexpected member 38"); }
    virtual HRESULT Member39() { return Note("unexpected member 39"); }
    virtual HRESULT Member40() { return Note("unexpected member 40"); }
    virtual HRESULT Member41() { return Note("unexpected member 41"); }
    virtual HRESULT Member42() { return Note("unexpected member 42"); }
    virtual HRESULT Member43() { return Note("unexpected member 43"); }
    virtual HRESULT Member44() { return Note("unexpected member 44"); }
    virtual HRESULT Member45(const WAVEFORMATEX* format) { return Note(Describe(*format)); }
    virtual HRESULT Member46() { return Note("unexpected member 46"); }
    virtual HRESULT Member47() { return Note("unexpected member 47"); }
    virtual HRESULT Member48() { return Note("unexpected member 48"); }

    std::vector<std::string> calls;
    // Starts at 1 for the test's own hold, so a value of 1 later means that the references taken
    // since were given back.
    long refs = 1;

private:
    HRESULT Note(const std::string& call) {
        calls.push_back(call);
        return S_OK;
    }
    static std::string Describe(const WAVEFORMATEX& format) {
        return "45: tag " + std::to_string(format.wFormatTag) + ", " +
               std::to_string(format.nChannels) + " x " + std::to_string(format.nSamplesPerSec) +
               " x " + std::to_string(format.wBitsPerSample) + ", align " +
               std::to_string(format.nBlockAlign) + ", " + std::to_string(format.nAvgBytesPerSec) +
               "/s, cbSize " + std::to_string(format.cbSize);
    }

    IID iid_;
};

// The callback is a plain function without access to the fixture, so its state is global and has
// to be reset before each test.
class InjectionDestination : public Injection {
protected:
    void SetUp() override {
        Injection::SetUp();
        std::lock_guard lock(callbackState.lock);
        callbackState.calls.clear();
        callbackState.answer = 0;
        callbackState.ring = channel_->ring;
    }
    // Empties the list as it returns it, so each expectation sees just the calls made since the
    // previous one.
    std::vector<std::string> Calls() {
        std::lock_guard lock(callbackState.lock);
        return std::exchange(callbackState.calls, {});
    }
};

TEST_F(InjectionDestination, TheCallbackFillsInsteadOfTheHost) {
    FakeReceiver receiver(tolvane::IID_StreamRateReceiver);
    ASSERT_HR(dest_->SetDestination(77, reinterpret_cast<LONG_PTR>(&WriteData), receiver.Unknown()),
              S_OK);
    ASSERT_HR(dest_->put_Connected(VARIANT_TRUE), S_OK);
    OpenStream(1, 16, 8000); // a ring of 8,000 bytes
    EXPECT_THAT(receiver.calls, ElementsAre("15: 8000", "17: 16"));
    EXPECT_THAT(Calls(), ElementsAre("77 957 @0 8000"));
    struct Case {
        LONG answer;
        uint32_t taken;
        size_t written; // of the region
    };
    for (Case c : {Case{0, 100, 0}, Case{40, 100, 40}, Case{100000, 100, 100}, Case{-5, 100, 0}}) {
        SCOPED_TRACE(c.answer);
        callbackState.answer = c.answer;
        uint32_t at = uint32_t(morlenk::Load(channel_->header.readPos));
        memset(channel_->ring + at + c.taken, 0x22, 4); // beyond the region
        Take(c.taken);
        EXPECT_THAT(Calls(),
                    ElementsAre("77 957 @" + std::to_string(at) + " " + std::to_string(c.taken)));
        std::vector<uint8_t> region(channel_->ring + at, channel_->ring + at + c.taken);
        std::vector<uint8_t> expected(c.taken, 0x00);
        std::fill(expected.begin(), expected.begin() + long(c.written), 0x5A);
        EXPECT_EQ(region, expected);
        EXPECT_EQ(channel_->ring[at + c.taken], 0x22) << "nothing beyond the region";
    }
    EXPECT_EQ(sink_.Count("request"), 0u) << "no OnStreamDataRequest with a callback";
    ASSERT_HR(dest_->SetDestination(0, 0, nullptr), S_OK);
    EXPECT_EQ(receiver.refs, 1) << "released";
    Take(10);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(sink_.Count("request"), 1u) << "the host again";
}

TEST_F(InjectionDestination, TheSecondReceiverGetsThePcmRecord) {
    FakeReceiver receiver(tolvane::IID_StreamFormatReceiver);
    ASSERT_HR(dest_->SetDestination(1, 0, receiver.Unknown()), S_OK);
    ASSERT_HR(dest_->put_Connected(VARIANT_TRUE), S_OK);
    OpenStream(2, 16, 44100);
    EXPECT_THAT(receiver.calls,
                ElementsAre("45: tag 1, 2 x 44100 x 16, align 4, 176400/s, cbSize 0"));
    EXPECT_EQ(sink_.Count("request"), 1u) << "a receiver alone does not fill";
    dest_->put_Connected(VARIANT_FALSE);
    dest_->Release(); // the final release lets go of the receiver
    dest_ = nullptr;
    EXPECT_EQ(receiver.refs, 1);
}

TEST_F(InjectionDestination, AnObjectWithoutEitherReceiverIsRefused) {
    FakeReceiver stranger(IID_IDispatch);
    ASSERT_HR(dest_->SetDestination(0, reinterpret_cast<LONG_PTR>(&WriteData), nullptr), S_OK);
    EXPECT_HR(dest_->SetDestination(5, 0, stranger.Unknown()), E_NOINTERFACE);
    EXPECT_EQ(stranger.refs, 1);
    ASSERT_HR(dest_->put_Connected(VARIANT_TRUE), S_OK);
    OpenStream(1, 8, 8000);
    EXPECT_THAT(Calls(), ElementsAre("0 957 @0 4000")) << "the callback stayed";
}

} // namespace
} // namespace server_test
