// VirtualDevSource: connect, the stream events in their order on the thread
// the stream mode chooses, ReadStream, and the worker's stop.
#include "capture_fixture.h"

#include "support/results.h"
#include "support/ui_log.h"

#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include <unistd.h>

namespace server_test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

constexpr const char* kConnected = "Connected to Morlenk/Out Driver.|0";

bool Connected(IVirtualDevSource* source) {
    VARIANT_BOOL connected = 1;
    EXPECT_HR(source->get_Connected(&connected), S_OK);
    return connected == VARIANT_TRUE;
}

TEST_F(CaptureTest, ConnectingTwiceConnectsOnceAndDisconnectingWhenNotConnectedDoesNothing) {
    EXPECT_FALSE(Connected(source_));
    EXPECT_HR(source_->put_Connected(VARIANT_FALSE), S_OK);
    EXPECT_HR(source_->put_Connected(VARIANT_TRUE), S_OK);
    EXPECT_THAT(log_.Texts(), ElementsAre(kConnected)) << "raised before the put returned";
    EXPECT_TRUE(Connected(source_));
    EXPECT_HR(source_->put_Connected(5), S_OK) << "any non-zero value is true";
    EXPECT_THAT(log_.Texts(), ElementsAre(kConnected));
    EXPECT_HR(source_->put_Connected(VARIANT_FALSE), S_OK);
    EXPECT_FALSE(Connected(source_));
    EXPECT_HR(source_->put_Connected(VARIANT_TRUE), S_OK) << "a later connect links again";
    EXPECT_TRUE(Connected(source_));
}

TEST_F(CaptureTest, ASecondHostOfTheChannelIsRefusedUntilTheFirstIsGone) {
    EventLog otherLog;
    DWORD otherCookie = 0;
    IVirtualDevSource* other = NewSource(otherLog, &otherCookie);
    ASSERT_HR(source_->put_Connected(VARIANT_TRUE), S_OK);
    EXPECT_HR(other->put_Connected(VARIANT_TRUE), E_FAIL);
    EXPECT_EQ(ErrorDescription(), "\"Virtual Device Playback\" has a host already (process " +
                                      std::to_string(getpid()) +
                                      "); one host per channel, so this one does not "
                                      "connect.|VirtualDevSource");
    EXPECT_FALSE(Connected(other));
    EXPECT_TRUE(otherLog.Texts().empty()) << "a refused connect says nothing";

    EXPECT_HR(source_->put_Connected(VARIANT_FALSE), S_OK);
    EXPECT_HR(other->put_Connected(VARIANT_TRUE), S_OK);
    EXPECT_THAT(otherLog.Texts(), ElementsAre(kConnected));
    Disconnect(other, otherCookie);
}

TEST_F(CaptureTest, ANameTakenByAnotherKindOfObjectFailsTheConnectWithItsDescription) {
    for (const char* name : {"MorlenkHostOut", "MorlenkEventOut"}) {
        SCOPED_TRACE(name);
        HANDLE squatter =
            CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name);
        ASSERT_NE(squatter, nullptr);
        EXPECT_HR(source_->put_Connected(VARIANT_TRUE), E_FAIL);
        EXPECT_EQ(ErrorDescription(), "Unable to create the event.|VirtualDevSource");
        EXPECT_FALSE(Connected(source_));
        CloseHandle(squatter);
    }
    EXPECT_HR(source_->put_Connected(VARIANT_TRUE), S_OK) << "the channel pointer was kept";
}

TEST_F(CaptureTest, HiddenWindowClassesTakeTheFirstFreeIndex) {
    // A class is taken when a class of its name cannot be registered.
    auto registered = [](int index) {
        std::string name = "VirtualDevSourceInvisibleWin" + std::to_string(index);
        WNDCLASSA probe{};
        probe.lpfnWndProc = DefWindowProcA;
        probe.hInstance = GetModuleHandleA(nullptr);
        probe.lpszClassName = name.c_str();
        // Registering succeeds just when the name is free. The probe is then unregistered, or it
        // would itself take the index that the next object is meant to get.
        if (!RegisterClassA(&probe))
            return true;
        UnregisterClassA(name.c_str(), probe.hInstance);
        return false;
    };
    // Index 0 belongs to the object made in SetUp.
    EXPECT_TRUE(registered(0));
    EXPECT_FALSE(registered(1));
    EventLog secondLog, thirdLog;
    DWORD secondCookie = 0, thirdCookie = 0;
    IVirtualDevSource* second = NewSource(secondLog, &secondCookie);
    EXPECT_TRUE(registered(1));
    Disconnect(source_, cookie_);
    source_ = nullptr;
    EXPECT_FALSE(registered(0)) << "given back at release";
    // Indexes 0 and 2 are free now and 1 is held by the second object; the third takes 0, which
    // shows that the search starts from the bottom each time.
    IVirtualDevSource* third = NewSource(thirdLog, &thirdCookie);
    EXPECT_TRUE(registered(0));
    Disconnect(second, secondCookie);
    Disconnect(third, thirdCookie);
}

TEST_F(CaptureTest, WithoutAFreeWindowClassTheObjectIsNotMade) {
    WindowClassesTaken taken("VirtualDevSourceInvisibleWin"); // the fixture's object has 0
    IVirtualDevSource* source = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_VirtualDevSource, nullptr, CLSCTX_ALL, IID_IVirtualDevSource,
                               reinterpret_cast<void**>(&source)),
              E_FAIL);
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(ErrorDescription(), "Unable to create the hidden window.|VirtualDevSource");
}

// One stream mode with the thread its OnStreamData is expected on: true for the thread that made
// the object, false for any other.
struct ModeCase {
    const char* name;
    STREAM_MODE mode;
    bool onObjectThread;
};

class StreamEvents : public CaptureTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(StreamEvents, ComeInTheirOrderWithTheFormatAndTheChunksOnTheModesThread) {
    const ModeCase& c = GetParam();
    ASSERT_HR(source_->put_StreamMode(c.mode), S_OK);
    STREAM_MODE mode = SingleThreaded;
    EXPECT_HR(source_->get_StreamMode(&mode), S_OK);
    EXPECT_EQ(mode, c.mode) << "kept without a check";
    ASSERT_HR(source_->put_Connected(VARIANT_TRUE), S_OK);

    IWAVEFORMATEX* format = nullptr;
    ASSERT_HR(source_->get_WaveFormat(&format), S_OK);
    std::vector<LONG> atStart, atEnd;
    std::vector<std::string> copies;
    VARIANT_BOOL streamingInData = 0;
    auto fields = [&] {
        std::vector<LONG> values(6);
        format->get_FormatTag(&values[0]);
        format->get_Channels(&values[1]);
        format->get_SamplesPerSec(&values[2]);
        format->get_BitsPerSample(&values[3]);
        format->get_BlockAlign(&values[4]);
        format->get_AvgBytesPerSec(&values[5]);
        return values;
    };
    log_.inside = [&](const std::string& event, const uint8_t* data, int32_t size) {
        if (event == "start")
            atStart = fields();
        if (event != "data")
            return;
        source_->get_IsStreaming(&streamingInData);
        for (int twice = 0; twice < 2; ++twice) {
            VARIANT copy{};
            ASSERT_HR(source_->get_ReadStream(&copy), S_OK);
            ASSERT_EQ(copy.vt, VT_ARRAY | VT_UI1);
            LONG low = 0, high = 0;
            SafeArrayGetLBound(copy.parray, 1, &low);
            SafeArrayGetUBound(copy.parray, 1, &high);
            EXPECT_EQ(low, 1);
            EXPECT_EQ(high, size);
            void* bytes = nullptr;
            SafeArrayAccessData(copy.parray, &bytes);
            copies.emplace_back(static_cast<char*>(bytes), size_t(size));
            EXPECT_EQ(copies.back(),
                      std::string(reinterpret_cast<const char*>(data), size_t(size)));
            SafeArrayUnaccessData(copy.parray);
            VariantClear(&copy);
        }
    };

    ChannelPlayer player;
    std::string first = Pattern(4096), second = Pattern(1000, 3);
    player.Open(22050, 8, 1);
    ASSERT_TRUE(PumpUntil([&] { return log_.Has("start"); }));
    player.Play(first);
    ASSERT_TRUE(PumpUntil([&] { return log_.Has("data 4096"); }));
    VARIANT outside{};
    EXPECT_HR(source_->get_ReadStream(&outside), E_FAIL) << "only inside OnStreamData";
    player.Play(second);
    ASSERT_TRUE(PumpUntil([&] { return log_.Has("data 1000"); }));
    player.Close();
    ASSERT_TRUE(PumpUntil([&] { return log_.Has("end") && log_.Has("Stream end.|0"); }));

    EXPECT_THAT(log_.Stream(), ElementsAre("start", "data 4096", "data 1000", "end"));
    EXPECT_THAT(log_.Texts(),
                ElementsAre(kConnected,
                            "Stream started, (format: Tag=1, 22050Hz, 8bits, 1 Channels).|0",
                            "Stream end.|0"));
    EXPECT_THAT(atStart, ElementsAre(1, 1, 22050, 8, 1, 22050)) << "the format during the start";
    EXPECT_THAT(fields(), ElementsAre(0, 0, 0, 0, 0, 0)) << "cleared before the end";
    EXPECT_EQ(streamingInData, VARIANT_TRUE);
    VARIANT_BOOL streaming = 1;
    EXPECT_HR(source_->get_IsStreaming(&streaming), S_OK);
    EXPECT_EQ(streaming, VARIANT_FALSE);
    EXPECT_EQ(log_.Data(), first + second);
    EXPECT_EQ(copies.size(), 4u);
    for (std::thread::id thread : log_.DataThreads())
        EXPECT_EQ(thread == std::this_thread::get_id(), c.onObjectThread);
    format->Release();
}

// STREAM_MODE(7) names no mode. It is accepted and behaves like MultiThreaded, so it is the
// single-threaded value that is the special case.
INSTANTIATE_TEST_SUITE_P(Modes, StreamEvents,
                         testing::Values(ModeCase{"SingleThreaded", SingleThreaded, true},
                                         ModeCase{"MultiThreaded", MultiThreaded, false},
                                         ModeCase{"Seven", STREAM_MODE(7), false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureTest, ConnectingWhileAProgramPlaysStartsTheStreamAtTheFirstData) {
    ChannelPlayer player;
    player.Open(44100, 16, 2);
    std::string before = Pattern(4096), after = Pattern(2048, 5);
    player.Play(before);
    ASSERT_HR(source_->put_Connected(VARIANT_TRUE), S_OK);
    player.Play(after);
    ASSERT_TRUE(PumpUntil([&] { return log_.Has("data 2048"); }));
    EXPECT_THAT(log_.Stream(), ElementsAre("start", "data 2048"))
        << "the start and the data of one wake-up; the driver copies nothing without a host";
    EXPECT_EQ(log_.Data(), after);
    VARIANT_BOOL streaming = 0;
    source_->get_IsStreaming(&streaming);
    EXPECT_EQ(streaming, VARIANT_TRUE);
    player.Close();
    ASSERT_TRUE(PumpUntil([&] { return log_.Has("end"); }));
}

TEST_F(CaptureTest, ASlowHostStillGetsTheStreamsLastBuffersBeforeItsEnd) {
    ASSERT_HR(source_->put_StreamMode(MultiThreaded), S_OK);
    ASSERT_HR(source_->put_Connected(VARIANT_TRUE), S_OK);
    log_.inside = [](const std::string& event, const uint8_t*, int32_t) {
        if (event == "data")
            Sleep(100); // the close's signal merges with the last buffer's
    };
    ChannelPlayer player;
    player.Open(44100, 16, 2);
    ASSERT_TRUE(PumpUntil([&] { return log_.Has("start"); }));
    std::string first = Pattern(4096), last = Pattern(3000, 1);
    player.Play(first);
    player.Play(last);
    player.Close();
    ASSERT_TRUE(PumpUntil([&] { return log_.Has("end"); }));
    EXPECT_EQ(log_.Data(), first + last);
    EXPECT_EQ(log_.Stream().back(), "end");
}

TEST_F(CaptureTest, ADisconnectDoesNotEndTheStreamAndAReconnectGoesOnWithoutANewStart) {
    ASSERT_HR(source_->put_Connected(VARIANT_TRUE), S_OK);
    ChannelPlayer player;
    player.Open(44100, 16, 2);
    ASSERT_TRUE(PumpUntil([&] { return log_.Has("start"); }));
    ASSERT_HR(source_->put_Connected(VARIANT_FALSE), S_OK);
    VARIANT_BOOL streaming = 0;
    source_->get_IsStreaming(&streaming);
    EXPECT_EQ(streaming, VARIANT_TRUE);
    ASSERT_HR(source_->put_Connected(VARIANT_TRUE), S_OK);
    player.Play(Pattern(512));
    player.Close();
    ASSERT_TRUE(PumpUntil([&] { return log_.Has("end"); }));
    EXPECT_THAT(log_.Stream(), ElementsAre("start", "data 512", "end"));
}

// Set by a receiver on the worker, just before the worker delivers a chunk.
std::atomic<bool> aboutToDeliver{false};
void NoteDelivery(LONG, int32_t code, const void*, int32_t) {
    if (code == 960)
        aboutToDeliver = true;
}

TEST_F(CaptureTest, ASingleThreadedDisconnectFreesAWorkerBlockedInADelivery) {
    ASSERT_HR(source_->SetReDirect(1, reinterpret_cast<LONG_PTR>(NoteDelivery)), S_OK);
    ASSERT_HR(source_->put_Connected(VARIANT_TRUE), S_OK);
    ChannelPlayer player;
    player.Open(44100, 16, 2);
    ASSERT_TRUE(PumpUntil([&] { return log_.Has("start"); }));
    aboutToDeliver = false;
    player.Play(Pattern(4096));
    // The worker now sends to this thread's window, which nobody pumps.
    for (int i = 0; i < 20000 && !aboutToDeliver; ++i)
        Sleep(1);
    ASSERT_TRUE(aboutToDeliver);
    ASSERT_HR(source_->put_Connected(VARIANT_FALSE), S_OK);
    EXPECT_FALSE(Connected(source_)) << "the worker ended within the disconnect";
    EXPECT_TRUE(log_.Has("data 4096")) << "the blocked delivery was handled by the wait";
}

TEST_F(CaptureTest, AWorkerThatOutlastsTheDisconnectEndsOnItsOwnAndTheReleaseWaitsForIt) {
    ASSERT_HR(source_->put_StreamMode(MultiThreaded), S_OK);
    ASSERT_HR(source_->put_Connected(VARIANT_TRUE), S_OK);
    std::atomic<bool> inHandler{false}, letGo{false};
    log_.inside = [&](const std::string& event, const uint8_t*, int32_t) {
        if (event != "data")
            return;
        inHandler = true;
        while (!letGo)
            Sleep(1);
    };
    ChannelPlayer player;
    player.Open(44100, 16, 2);
    player.Play(Pattern(4096));
    ASSERT_TRUE(PumpUntil([&] { return inHandler.load(); }));
    EXPECT_EQ(source_->put_Connected(VARIANT_FALSE), S_OK) << "after about five seconds";
    // Disconnected for the host, though the worker is still in its handler;
    // a connect meanwhile would not connect anything, so it says so.
    EXPECT_FALSE(Connected(source_));
    EXPECT_EQ(source_->put_Connected(VARIANT_TRUE), E_FAIL);
    EXPECT_EQ(ErrorDescription(),
              "Unable to connect: the last connection is still ending.|VirtualDevSource");
    letGo = true;
    Disconnect(source_, cookie_); // waits for the worker, which uses the object
    source_ = nullptr;
}

// A handler that disconnects does not wait for the worker that waits for it
// (a wait would last the disconnect's whole five seconds).
TEST_P(StreamEvents, AHandlerMayDisconnectAndTheWorkerEndsWhenItReturns) {
    ASSERT_HR(source_->put_StreamMode(GetParam().mode), S_OK);
    ASSERT_HR(source_->put_Connected(VARIANT_TRUE), S_OK);
    std::atomic<int64_t> took{-1};
    log_.inside = [&](const std::string& event, const uint8_t*, int32_t) {
        if (event != "data")
            return;
        auto start = std::chrono::steady_clock::now();
        EXPECT_HR(source_->put_Connected(VARIANT_FALSE), S_OK);
        took = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
                   .count();
    };
    ChannelPlayer player;
    player.Open(44100, 16, 2);
    player.Play(Pattern(4096));
    ASSERT_TRUE(PumpUntil([&] { return !Connected(source_); })) << "the worker ended";
    EXPECT_GE(took.load(), 0);
    EXPECT_LT(took.load(), 2500) << "the disconnect did not wait for the worker";
    EXPECT_HR(source_->put_Connected(VARIANT_TRUE), S_OK) << "and the object connects again";
}

TEST_F(CaptureTest, ReleaseWhileConnectedAndStreamingStopsTheWorker) {
    ASSERT_HR(source_->put_StreamMode(MultiThreaded), S_OK);
    ASSERT_HR(source_->put_Connected(VARIANT_TRUE), S_OK);
    ChannelPlayer player;
    player.Open(44100, 16, 2);
    for (int i = 0; i < 20; ++i)
        player.Play(Pattern(4096, i));
    Disconnect(source_, cookie_);
    source_ = nullptr;
    // A new object may host the channel at once: the old worker is gone.
    EventLog log;
    DWORD cookie = 0;
    IVirtualDevSource* next = NewSource(log, &cookie);
    EXPECT_HR(next->put_Connected(VARIANT_TRUE), S_OK);
    Disconnect(next, cookie);
}

TEST_F(CaptureTest, AboutBoxShowsDialog203UntilItsOkButtonClosesIt) {
    namespace ui = test_support::ui;
    ui::WriteScript({ui::Click(1)});
    EXPECT_HR(source_->AboutBox(), S_OK);
    ui::Log log = ui::ReadLog();
    ASSERT_EQ(log.dialogs.size(), 1u);
    const ui::Dialog& about = log.dialogs[0];
    EXPECT_EQ(about.module, "Tolvane.dll");
    EXPECT_EQ(about.templateName, "203");
    EXPECT_EQ(about.title, "About Tolvane Control");
    const ui::Control* ok = about.Find(1);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text, "OK");
    bool text = false;
    for (const ui::Control& control : about.controls)
        text = text || control.text == "Tolvane Control ";
    EXPECT_TRUE(text) << "the text, its blank kept";
    EXPECT_TRUE(about.ended);
    EXPECT_EQ(about.result, 1);
}

TEST_F(CaptureTest, WithoutAWaveFormatObjectTheUserIsToldAndTheStreamStillFlows) {
    namespace ui = test_support::ui;
    ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "CLSID\\{61B07F3E-C94D-4A2B-8F05-E3A2D7C91B64}"),
              ERROR_SUCCESS);
    EventLog log;
    DWORD cookie = 0;
    IVirtualDevSource* source = NewSource(log, &cookie);
    ASSERT_NE(source, nullptr);
    ui::Log shown = ui::ReadLog();
    ASSERT_EQ(shown.messageBoxes.size(), 1u);
    EXPECT_EQ(shown.messageBoxes[0].text, "Unable to create the Instance of IWAVEFORMATEX");
    EXPECT_EQ(shown.messageBoxes[0].caption, "Morlenk Driver");
    EXPECT_EQ(shown.messageBoxes[0].icon, "error");
    IWAVEFORMATEX* format = reinterpret_cast<IWAVEFORMATEX*>(uintptr_t(1));
    EXPECT_HR(source->get_WaveFormat(&format), E_FAIL);
    EXPECT_EQ(format, nullptr);

    Disconnect(source_, cookie_); // the channel's one host is this new object
    source_ = nullptr;
    ASSERT_HR(source->put_Connected(VARIANT_TRUE), S_OK);
    ChannelPlayer player;
    player.Open(44100, 16, 2);
    ASSERT_TRUE(PumpUntil([&] { return log.Has("start"); }));
    player.Play(Pattern(100));
    player.Close();
    ASSERT_TRUE(PumpUntil([&] { return log.Has("end"); }));
    EXPECT_THAT(log.Stream(), ElementsAre("start", "data 100", "end"));
    Disconnect(source, cookie);
}

TEST_F(CaptureTest, ControlInterfaceIsTheObjectAndDestinationIsNotOffered) {
    IUnknown* control = nullptr;
    ASSERT_HR(source_->get_ControlInterface(&control), S_OK);
    IUnknown* identity = nullptr;
    source_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    EXPECT_EQ(control, identity);
    control->Release();
    identity->Release();
    EXPECT_HR(source_->put_Destination(nullptr), E_NOTIMPL);
    ISupportErrorInfo* support = nullptr;
    ASSERT_HR(source_->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)),
              S_OK);
    EXPECT_HR(support->InterfaceSupportsErrorInfo(IID_IVirtualDevSource), S_OK);
    EXPECT_HR(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    support->Release();
}

} // namespace
} // namespace server_test
