// VirtualDevDest on the connection lifecycle it shares with VirtualDevSource:
// a worker left to end keeps the channel until it has, the callout lock lets
// a callback change the destination, and a failed construction says why.
#include "injection_fixture.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace server_test {
namespace {

using testing::HasSubstr;

// Disconnected from inside a handler, the object's worker still runs until
// the handler returns, so the channel stays claimed: another host cannot
// take it meanwhile and share it with the ending worker.
TEST_F(Injection, AWorkerLeftToEndKeepsTheChannelUntilItHasEnded) {
    InjectionSink otherSink;
    DWORD otherCookie = 0;
    IVirtualDevDest* other = NewObject(otherSink, &otherCookie);
    ASSERT_NE(other, nullptr);
    HRESULT inside = E_UNEXPECTED;
    std::string refusal;
    sink_.onRequest = [&](const InjectionSink::Request&) {
        if (inside != E_UNEXPECTED)
            return;
        EXPECT_EQ(dest_->put_Connected(VARIANT_FALSE), S_OK);
        inside = other->put_Connected(VARIANT_TRUE);
        refusal = ErrorDescription();
    };
    ASSERT_EQ(dest_->put_Connected(VARIANT_TRUE), S_OK);
    OpenStream(1, 8, 8000); // its priming asks the host
    ASSERT_TRUE(Pump([&] { return inside != E_UNEXPECTED; }));
    EXPECT_EQ(inside, E_FAIL);
    EXPECT_THAT(refusal, HasSubstr("has a host already"));
    sink_.onRequest = nullptr;
    EXPECT_TRUE(Pump([&] { return other->put_Connected(VARIANT_TRUE) == S_OK; }))
        << "once the worker has ended";
    EXPECT_EQ(other->put_Connected(VARIANT_FALSE), S_OK);
    Unadvise(other, otherCookie);
    EXPECT_EQ(other->Release(), 0u);
}

std::vector<LONG> callbackLengths;
IVirtualDevDest* callbackObject = nullptr;

LONG WINAPI ClearsTheDestination(LONG, LONG, LONG_PTR, LONG length) {
    callbackLengths.push_back(length);
    // On the worker, under the destination's lock: taken again, no deadlock.
    EXPECT_EQ(callbackObject->SetDestination(0, 0, nullptr), S_OK);
    return 0;
}

TEST_F(Injection, AWriteDataCallbackMayChangeTheDestinationFromInsideItsCall) {
    callbackLengths.clear();
    callbackObject = dest_;
    ASSERT_EQ(dest_->SetDestination(0, reinterpret_cast<LONG_PTR>(&ClearsTheDestination), nullptr),
              S_OK);
    ASSERT_EQ(dest_->put_Connected(VARIANT_TRUE), S_OK);
    OpenStream(2, 16, 44100);
    EXPECT_EQ(sink_.Count("request"), 0u) << "the priming went to the callback";
    Take(100);
    EXPECT_EQ(callbackLengths, std::vector<LONG>{LONG(RingSize())})
        << "called once, for the priming";
    EXPECT_EQ(sink_.Count("request"), 1u) << "the refill after it asks the host";
}

TEST_F(Injection, WithoutAFreeWindowClassTheObjectIsNotMadeAndSaysWhy) {
    WindowClassesTaken taken("VirtualDevDestInvisibleWin");
    IVirtualDevDest* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_VirtualDevDest, nullptr, CLSCTX_ALL, IID_IVirtualDevDest,
                               reinterpret_cast<void**>(&object)),
              E_FAIL);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(ErrorDescription(), "Unable to create the hidden window.");
}

} // namespace
} // namespace server_test
