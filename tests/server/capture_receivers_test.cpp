// VirtualDevSource's receivers: called in registration order, before the
// host's own events.
#include "capture_fixture.h"

#include "support/results.h"

#include <gmock/gmock.h>

namespace server_test {
namespace {

using testing::ElementsAre;

// What the receivers were called with, in order.
std::mutex receiverLock;
std::vector<std::string> receiverCalls;
EventLog* hostLog = nullptr;

void Receiver(LONG receiver, int32_t code, const void* data, int32_t bytes) {
    std::string call =
        std::to_string(receiver) + " " + std::to_string(code) + " " + std::to_string(bytes);
    if (code == 980) {
        auto* format = static_cast<const uint8_t*>(data);
        call += " " + std::to_string(format[0]) + "/" + std::to_string(format[1]) + "/" +
                std::to_string(format[2] | format[3] << 8);
    }
    if (code == 960) // before the host's own event for the same chunk
        call += " host has " + std::to_string(hostLog->Count("data " + std::to_string(bytes)));
    std::lock_guard lock(receiverLock);
    receiverCalls.push_back(call);
}

void Replaced(LONG, int32_t, const void*, int32_t) {
    ADD_FAILURE() << "a replaced callback was called";
}

TEST_F(CaptureTest, ReceiversAreCalledInRegistrationOrderBeforeTheHostsEvents) {
    hostLog = &log_;
    auto address = [](auto function) { return reinterpret_cast<LONG_PTR>(function); };
    EXPECT_HR(source_->SetReDirect(7, address(Receiver)), S_OK);
    EXPECT_HR(source_->SetReDirect(5, address(Replaced)), S_OK);
    EXPECT_HR(source_->SetReDirect(3, address(Replaced)), S_OK);
    EXPECT_HR(source_->SetReDirect(3, address(Receiver)), S_OK) << "changed in its place";
    EXPECT_HR(source_->SetReDirect(5, 0), S_OK);
    EXPECT_HR(source_->SetReDirect(6, 0), S_OK) << "removing what is not there";

    ASSERT_HR(source_->put_StreamMode(MultiThreaded), S_OK);
    ASSERT_HR(source_->put_Connected(VARIANT_TRUE), S_OK);
    ChannelPlayer player;
    player.Open(44100, 16, 2);
    ASSERT_TRUE(PumpUntil([&] { return log_.Has("start"); }));
    player.Play(Pattern(4096));
    ASSERT_TRUE(PumpUntil([&] { return log_.Has("data 4096"); }));
    player.Play(Pattern(1024));
    ASSERT_TRUE(PumpUntil([&] { return log_.Has("data 1024"); }));
    player.Close();
    ASSERT_TRUE(PumpUntil([&] { return log_.Has("end"); }));
    std::lock_guard lock(receiverLock);
    EXPECT_THAT(receiverCalls,
                ElementsAre("7 980 4 2/16/44100", "3 980 4 2/16/44100", "7 960 4096 host has 0",
                            "3 960 4096 host has 0", "7 960 1024 host has 0",
                            "3 960 1024 host has 0", "7 959 0", "3 959 0"));
}

} // namespace
} // namespace server_test
