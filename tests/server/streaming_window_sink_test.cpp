/*
 * Checks a sink that hands messages and debug texts from worker threads to the thread that owns a
 * hidden window, and the wait that handles messages meanwhile. The Sink below records what reaches
 * it, under a mutex because workers write while the test thread reads. The test thread makes the
 * sink and so owns the window; a worker then calls Deliver or RaiseDebug. What goes through the
 * window arrives once the test thread calls Pump or WaitWithMessages, so choosing between those
 * and a bare WaitForSingleObject decides what a test proves.
 */
#include "streaming/invisible_window_sink.h"
#include "streaming/wait_with_messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tolvane::streaming {
namespace {

constexpr const char* kSourceBase = "VirtualDevSourceInvisibleWin";

// A streaming object reduced to what it is told, and on which thread.
class Sink : public InvisibleWindowSink {
public:
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        // False when the sink was called directly, with a null window, instead of by the window
        // procedure.
        bool throughWindow;
        DWORD thread;
    };
    struct Debug {
        std::string text;
        int32_t refCode;
        DWORD thread;
    };

    LRESULT OnSinkMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        // Stream messages stop here and are answered with 0. Others must go on to the base class,
        // or its handling of them would be lost.
        if (message == WM_SINK_STREAM_START || message == WM_SINK_STREAM_DATA ||
            message == WM_SINK_STREAM_END) {
            std::lock_guard lock(mutex_);
            messages_.push_back({message, wParam, lParam, window != nullptr, GetCurrentThreadId()});
            return 0;
        }
        return InvisibleWindowSink::OnSinkMessage(window, message, wParam, lParam);
    }

    // Returns a copy, so the caller can go through it without the lock while a worker still adds.
    std::vector<Message> Messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    std::vector<Debug> Debugs() {
        std::lock_guard lock(mutex_);
        return debugs_;
    }

protected:
    void RaiseOnDebug(const char* text, int32_t refCode) override {
        std::lock_guard lock(mutex_);
        debugs_.push_back({text, refCode, GetCurrentThreadId()});
    }

private:
    std::mutex mutex_;
    std::vector<Message> messages_;
    std::vector<Debug> debugs_;
};

// The calling thread owns the new window and has to handle its messages. A failed creation is
// reported but the sink is still returned, as ASSERT macros do not work in a function that returns
// a value.
std::unique_ptr<Sink> MakeSink(const char* base = kSourceBase) {
    auto sink = std::make_unique<Sink>();
    EXPECT_TRUE(sink->CreateHiddenWindow(base));
    return sink;
}

// Runs work on a thread of its own, as a worker would; the thread's handle.
HANDLE StartThread(std::function<void()> work) {
    // CreateThread passes a single pointer, so work moves to the heap and the new thread takes
    // ownership of it. Whatever work captures by reference must outlive the thread, so callers
    // wait on the handle before their locals go, then close it.
    auto* owned = new std::function<void()>(std::move(work));
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID parameter) -> DWORD {
            std::unique_ptr<std::function<void()>> run(
                static_cast<std::function<void()>*>(parameter));
            (*run)();
            return 0;
        },
        owned, 0, nullptr);
    EXPECT_NE(thread, nullptr);
    return thread;
}

// Handles what is queued for this thread.
void Pump() {
    MSG message;
    // The null window selects messages for any window of this thread. Peeking also lets in calls
    // sent by other threads, and it returns at once when nothing is queued.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
}

TEST(HiddenWindow, TakesTheFirstFreeClassIndexAndGivesItBackAtRelease) {
    std::unique_ptr<Sink> first = MakeSink();
    std::unique_ptr<Sink> second = MakeSink();
    std::unique_ptr<Sink> other = MakeSink("VirtualDevDestInvisibleWin");
    EXPECT_EQ(first->ClassName(), "VirtualDevSourceInvisibleWin0");
    EXPECT_EQ(second->ClassName(), "VirtualDevSourceInvisibleWin1");
    EXPECT_EQ(other->ClassName(), "VirtualDevDestInvisibleWin0");
    HWND window = first->HiddenWindow();
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(GetWindowLongPtrA(window, GWL_USERDATA), reinterpret_cast<LONG_PTR>(first.get()));
    EXPECT_EQ(LONG(GetWindowLongPtrA(window, GWL_STYLE)), LONG(WS_POPUP | WS_DISABLED));

    first.reset();
    EXPECT_FALSE(IsWindow(window));
    // Index 1 is still held by second, so getting 0 shows that the search starts from the bottom
    // instead of counting on to 2.
    EXPECT_EQ(MakeSink()->ClassName(), "VirtualDevSourceInvisibleWin0");
}

TEST(HiddenWindow, NoWindowWhenEveryClassNameIsTaken) {
    HINSTANCE program = GetModuleHandleA(nullptr);
    // Takes Crowded0 to Crowded999. Crowded1000 stays free, so creation fails below only if the
    // search has given up by then. The classes stay registered until the process ends, so no other
    // test should use this base name.
    for (int index = 0; index < 1000; ++index) {
        std::string name = "Crowded" + std::to_string(index);
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = program;
        windowClass.lpszClassName = name.c_str();
        ASSERT_NE(RegisterClassA(&windowClass), 0);
    }
    Sink sink;
    EXPECT_FALSE(sink.CreateHiddenWindow("Crowded"));
    EXPECT_EQ(sink.HiddenWindow(), nullptr);
    EXPECT_TRUE(sink.CreateHiddenWindow("Roomy"));
}

TEST(Delivery, ReachesTheObjectsThreadOnlyInSingleThreadedMode) {
    // Mode 7 is neither of the named modes and is expected to act like MultiThreaded, with a
    // direct call on the worker.
    struct Case {
        int32_t mode;
        bool onObjectThread;
    } cases[] = {{SingleThreaded, true}, {MultiThreaded, false}, {7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        std::unique_ptr<Sink> sink = MakeSink();
        sink->SetStreamMode(c.mode);
        EXPECT_EQ(sink->StreamMode(), c.mode);
        // Written by the worker and read after the wait has seen it end, so it needs no lock.
        DWORD worker = 0;
        HANDLE thread = StartThread([&] {
            worker = GetCurrentThreadId();
            sink->Deliver(WM_SINK_STREAM_DATA, 0x1234, 4096);
            sink->Deliver(WM_SINK_STREAM_END, 0, 0);
        });
        // A SingleThreaded worker waits in its delivery until this thread
        // handles its messages, as a disconnect's wait does.
        EXPECT_EQ(WaitWithMessages(thread, 100), 0);
        CloseHandle(thread);
        std::vector<Sink::Message> messages = sink->Messages();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0].message, WM_SINK_STREAM_DATA);
        EXPECT_EQ(messages[0].wParam, WPARAM(0x1234));
        EXPECT_EQ(messages[0].lParam, LPARAM(4096));
        EXPECT_EQ(messages[1].message, WM_SINK_STREAM_END);
        for (const Sink::Message& message : messages) {
            EXPECT_EQ(message.thread, c.onObjectThread ? GetCurrentThreadId() : worker);
            EXPECT_EQ(message.throughWindow, c.onObjectThread);
        }
    }
}

TEST(Delivery, AWorkerBlockedInADeliveryIsFreedWhenTheWindowGoes) {
    std::unique_ptr<Sink> sink = MakeSink();
    HANDLE sending = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = StartThread([&] {
        SetEvent(sending);
        sink->Deliver(WM_SINK_STREAM_START, 0, 0);
        sink->Deliver(WM_SINK_STREAM_END, 0, 0); // to a window that is gone
    });
    // The event is set just before the delivery, so the window may go before or during it. The
    // worker must return in both cases.
    ASSERT_EQ(WaitForSingleObject(sending, 10000), WAIT_OBJECT_0);
    sink->DestroyHiddenWindow();
    // A wait that handles messages could let a delivery through and hide a worker that is still
    // blocked.
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0) << "without handling messages";
    CloseHandle(thread);
    CloseHandle(sending);
    Pump();
    EXPECT_TRUE(sink->Messages().empty());
}

TEST(RaiseDebug, CutsLongTextsAndRaisesOtherCodesAtOnce) {
    std::unique_ptr<Sink> sink = MakeSink();
    // The cycling alphabet shows which part of the text survives: the last kept character is index
    // 1022, and 1022 % 26 = 8 gives 'i'.
    std::string longText(2000, 'x');
    for (size_t i = 0; i < longText.size(); ++i)
        longText[i] = char('a' + i % 26);
    sink->RaiseDebug(0, "%s", longText.c_str());
    sink->RaiseDebug(2, "End of recording.");
    sink->RaiseDebug(10, "Format %d differs from %s.", 3, "the stream's");
    std::vector<Sink::Debug> debugs = sink->Debugs();
    ASSERT_EQ(debugs.size(), 3u);
    EXPECT_EQ(debugs[0].text, longText.substr(0, 1023));
    EXPECT_EQ(debugs[0].refCode, 0);
    EXPECT_EQ(debugs[1].text, "End of recording.");
    EXPECT_EQ(debugs[1].refCode, 2);
    EXPECT_EQ(debugs[2].text, "Format 3 differs from the stream's.");
    EXPECT_EQ(debugs[2].refCode, 10);
}

TEST(RaiseDebug, RoutedTextsArePostedInSingleThreadedModeAndHandledAtOnceOtherwise) {
    std::unique_ptr<Sink> sink = MakeSink();
    sink->SetStreamMode(MultiThreaded);
    // Passing WM_SINK_DEBUG_TEXT as the code selects the routed path; the event itself is then
    // raised with code 0.
    sink->RaiseDebug(int32_t(WM_SINK_DEBUG_TEXT), "Stream end.");
    ASSERT_EQ(sink->Debugs().size(), 1u) << "at once";

    sink->SetStreamMode(SingleThreaded);
    HANDLE thread = StartThread([&] {
        sink->RaiseDebug(int32_t(WM_SINK_DEBUG_TEXT), "Stream started, (format: Tag=%d, %dHz).", 1,
                         44100);
        sink->RaiseDebug(int32_t(WM_SINK_DEBUG_TEXT), "Stop recording.");
    });
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0) << "posting does not wait";
    CloseHandle(thread);
    EXPECT_EQ(sink->Debugs().size(), 1u) << "not before this thread handles its messages";
    Pump();
    std::vector<Sink::Debug> debugs = sink->Debugs();
    ASSERT_EQ(debugs.size(), 3u);
    EXPECT_EQ(debugs[0].text, "Stream end.");
    EXPECT_EQ(debugs[1].text, "Stream started, (format: Tag=1, 44100Hz).");
    EXPECT_EQ(debugs[2].text, "Stop recording.");
    for (const Sink::Debug& debug : debugs)
        EXPECT_EQ(debug.refCode, 0);
    EXPECT_EQ(debugs[1].thread, GetCurrentThreadId());
}

TEST(RaiseDebug, TextsPostedToAWindowThatGoesAreDroppedAndFreed) {
    std::unique_ptr<Sink> sink = MakeSink();
    // No mode is set, so this relies on a new sink posting routed texts. In MultiThreaded mode the
    // text would be raised here and Debugs would not end up empty.
    sink->RaiseDebug(int32_t(WM_SINK_DEBUG_TEXT), "Stream end.");
    sink->DestroyHiddenWindow();
    sink->RaiseDebug(int32_t(WM_SINK_DEBUG_TEXT), "Stop recording.");
    sink->Deliver(WM_SINK_STREAM_END, 0, 0);
    Pump();
    EXPECT_TRUE(sink->Debugs().empty());
    EXPECT_TRUE(sink->Messages().empty());
}

TEST(WaitWithMessages, EndsWithTheHandleAQuitOrTheLastRound) {
    std::unique_ptr<Sink> sink = MakeSink();
    // Auto-reset: the first wait uses up the signal, so the later waits find the event unsignalled
    // and end for their own reasons.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);

    SetEvent(event);
    EXPECT_EQ(WaitWithMessages(event, 100), 0);

    // Messages are handled meanwhile, round after round.
    sink->RaiseDebug(int32_t(WM_SINK_DEBUG_TEXT), "Stream end.");
    EXPECT_EQ(WaitWithMessages(event, 3), -2);
    EXPECT_EQ(sink->Debugs().size(), 1u);

    // A quit ends the wait and stays for the thread's own message loop.
    PostQuitMessage(3);
    EXPECT_EQ(WaitWithMessages(event, 100), -1);
    MSG message;
    // GetMessageA returns 0 for WM_QUIT and removes it, so the quit does not linger for later
    // tests on this thread.
    EXPECT_FALSE(GetMessageA(&message, nullptr, 0, 0));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, WPARAM(3));
    CloseHandle(event);
}

} // namespace
} // namespace tolvane::streaming
