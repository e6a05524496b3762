// VirtualDevSource on the connection lifecycle it shares with VirtualDevDest:
// which handlers a disconnect may wait from, and the receivers' lock.
#include "capture_fixture.h"

#include "support/test_root.h"

#include <platform/config.h>
#include <platform/trace.h>

#include <gmock/gmock.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace server_test {
namespace {

bool Connected(IVirtualDevSource* source) {
    VARIANT_BOOL connected = 1;
    EXPECT_EQ(source->get_Connected(&connected), S_OK);
    return connected == VARIANT_TRUE;
}

// A second sink that sees the OnDebug texts as they are raised.
class TextHook final : public test_support::EventSink {
public:
    TextHook() : EventSink(&DIID__IVirtualDevSourceEvents) {}
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        if (id == 1 && onText)
            onText(test_support::Text(params->rgvarg[1].bstrVal));
        return S_OK;
    }
    std::function<void(const std::string&)> onText;
};

std::atomic<bool> receiverBusy{false};

// Holds the worker for a while at each chunk, as a slow receiver would.
void SlowReceiver(LONG, int32_t code, const void*, int32_t) {
    if (code != 960)
        return;
    receiverBusy = true;
    Sleep(300);
}

// A posted text holds no worker, so a disconnect from its handler waits for
// the worker as any other, here while a receiver still holds it: the channel
// is free once the disconnect has returned.
TEST_F(CaptureTest, ADisconnectFromAPostedTextsHandlerWaitsForTheWorker) {
    EventLog otherLog;
    DWORD otherCookie = 0;
    IVirtualDevSource* other = NewSource(otherLog, &otherCookie);
    TextHook hook;
    DWORD hookCookie = 0;
    ASSERT_EQ(test_support::Advise(source_, DIID__IVirtualDevSourceEvents, &hook, &hookCookie),
              S_OK);
    ASSERT_EQ(source_->SetReDirect(1, reinterpret_cast<LONG_PTR>(SlowReceiver)), S_OK);
    receiverBusy = false;
    ChannelPlayer player;
    HRESULT otherConnect = E_UNEXPECTED;
    bool connectedAfter = true;
    hook.onText = [&](const std::string& text) {
        if (text.rfind("Stream started", 0) != 0)
            return;
        player.Play(Pattern(4096));
        for (int i = 0; i < 5000 && !receiverBusy; ++i)
            Sleep(1);
        EXPECT_TRUE(receiverBusy.load());
        EXPECT_EQ(source_->put_Connected(VARIANT_FALSE), S_OK);
        connectedAfter = Connected(source_);
        otherConnect = other->put_Connected(VARIANT_TRUE);
    };
    ASSERT_EQ(source_->put_Connected(VARIANT_TRUE), S_OK);
    player.Open(44100, 16, 2);
    ASSERT_TRUE(PumpUntil([&] { return otherConnect != E_UNEXPECTED; }));
    EXPECT_FALSE(connectedAfter);
    EXPECT_EQ(otherConnect, S_OK) << "the first worker ended and gave the channel up";
    test_support::Unadvise(source_, DIID__IVirtualDevSourceEvents, hookCookie);
    Disconnect(other, otherCookie);
}

// A host refused because the channel has one must not disarm that one when
// it is told to disconnect.
TEST_F(CaptureTest, ARefusedHostsDisconnectLeavesTheChannelsHostAlone) {
    EventLog otherLog;
    DWORD otherCookie = 0;
    IVirtualDevSource* other = NewSource(otherLog, &otherCookie);
    ASSERT_EQ(source_->put_Connected(VARIANT_TRUE), S_OK);
    ASSERT_EQ(other->put_Connected(VARIANT_TRUE), E_FAIL);
    EXPECT_EQ(other->put_Connected(VARIANT_FALSE), S_OK);
    ChannelPlayer player;
    EXPECT_NE(morlenk::Load(player.channel().header.generation), 0) << "still armed";
    player.Open(44100, 16, 2);
    EXPECT_TRUE(PumpUntil([&] { return log_.Has("start"); })) << "the first host still serves it";
    Disconnect(other, otherCookie);
}

std::vector<std::string> selfRemovingCalls;
IVirtualDevSource* selfRemovingSource = nullptr;

void RemovesItself(LONG receiver, int32_t code, const void*, int32_t) {
    selfRemovingCalls.push_back(std::to_string(receiver) + " " + std::to_string(code));
    // On the worker, under the receivers' lock: taken again, no deadlock.
    EXPECT_EQ(selfRemovingSource->SetReDirect(receiver, 0), S_OK);
}

void Stays(LONG receiver, int32_t code, const void*, int32_t) {
    selfRemovingCalls.push_back(std::to_string(receiver) + " " + std::to_string(code));
}

TEST_F(CaptureTest, AReceiverMayChangeTheReceiversFromInsideItsCall) {
    selfRemovingCalls.clear();
    selfRemovingSource = source_;
    ASSERT_EQ(source_->SetReDirect(7, reinterpret_cast<LONG_PTR>(RemovesItself)), S_OK);
    ASSERT_EQ(source_->SetReDirect(3, reinterpret_cast<LONG_PTR>(Stays)), S_OK);
    ASSERT_EQ(source_->put_StreamMode(MultiThreaded), S_OK);
    ASSERT_EQ(source_->put_Connected(VARIANT_TRUE), S_OK);
    ChannelPlayer player;
    player.Open(44100, 16, 2);
    player.Play(Pattern(4096));
    player.Close();
    ASSERT_TRUE(PumpUntil([&] { return log_.Has("end"); }));
    EXPECT_EQ(selfRemovingCalls, (std::vector<std::string>{"7 980", "3 980", "3 960", "3 959"}))
        << "the walk goes on after the removed receiver, which is not called again";
}

// `trace = server` shows a capture's life in the root's debug.log.
TEST_F(CaptureTest, TheServerChannelTracesACapturesLife) {
    ASSERT_TRUE(platform::config::Set("trace", "server"));
    platform::trace::switches.store(platform::trace::kUnread); // read them again
    ASSERT_EQ(source_->put_StreamMode(MultiThreaded), S_OK);
    ASSERT_EQ(source_->put_Connected(VARIANT_TRUE), S_OK);
    ChannelPlayer player;
    player.Open(22050, 8, 1); // one wake-up each
    ASSERT_TRUE(PumpUntil([&] { return log_.Has("start"); }));
    player.Play(Pattern(1000));
    ASSERT_TRUE(PumpUntil([&] { return log_.Has("data 1000"); }));
    player.Close();
    ASSERT_TRUE(PumpUntil([&] { return log_.Has("end"); }));
    ASSERT_EQ(source_->put_Connected(VARIANT_FALSE), S_OK);
    std::string log = test_support::ReadDebugLog();
    for (const char* line : {
             " server: VirtualDevSource.put_StreamMode(0)\n",
             " server: VirtualDevSource.put_Connected(-1)\n",
             " server: VirtualDevSourceInvisibleWin0: report (0): Connected to Morlenk/Out "
             "Driver.\n",
             " server: VirtualDevSource: connect to MorlenkEventOut = connected\n",
             " server: VirtualDevSource: wake-up: WOM_OPEN, writePos 0, readPos 0",
             " server: VirtualDevSourceInvisibleWin0: report routed (1030): Stream started, "
             "(format: Tag=1, 22050Hz, 8bits, 1 Channels).\n",
             " server: VirtualDevSourceInvisibleWin0: deliver WM_SINK_STREAM_START (direct)\n",
             " server: VirtualDevSource: wake-up: WOM_DONE, writePos 1000, readPos 0",
             "deliver WM_SINK_STREAM_DATA: 1000 bytes at 0x",
             " server: VirtualDevSource: wake-up: WOM_CLOSE",
             " server: VirtualDevSourceInvisibleWin0: deliver WM_SINK_STREAM_END (direct)\n",
             " server: VirtualDevSource.put_Connected(0)\n",
             " server: VirtualDevSource: wake-up: told to quit\n",
             " server: VirtualDevSource: the worker ends\n",
             " server: VirtualDevSource: disconnect: the worker has ended\n",
         })
        EXPECT_THAT(log, testing::HasSubstr(line));
}

} // namespace
} // namespace server_test
