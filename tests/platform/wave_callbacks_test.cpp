// Every callback kind of an open reaches the program: the wave API passes the
// program's choice to the driver, which calls DriverCallback. The fake driver
// notifies at once, so each notification is there when the call returns.
#include "wave_fixture.h"

#include "support/results.h"

#include <deque>
#include <functional>
#include <optional>

using wave_test::FakePath;
using wave_test::SetDriverList;

namespace {

// One notification as the program saw it. Events tell only that one came.
struct Seen {
    UINT message = 0;
    HDRVR handle = nullptr;
    DWORD_PTR instance = 0;
    DWORD_PTR p1 = 0;
};

// Callback adds at the back and the Function receiver takes from the front, so a test reads the
// calls in the order they came. There is no lock, so both must run on one thread.
std::deque<Seen> g_functionCalls;

void Callback(HDRVR handle, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
    g_functionCalls.push_back({message, handle, instance, p1});
}

// How a test receives the notifications of one kind.
struct Receiver {
    DWORD flags = CALLBACK_NULL;
    DWORD_PTR callback = 0;
    bool detailed = true; // function, thread and window tell what came; events do not
    // Takes one waiting notification, or gives nullopt at once when there is none. No kind blocks
    // here, so a notification that never comes fails the test instead of hanging it.
    std::function<std::optional<Seen>()> next;
};

// Queued notifications carry the wave handle and parameter 1.
std::optional<Seen> FromQueue(HWND window) {
    MSG msg{};
    // With a null window PeekMessageA takes messages of any window of this thread as well as
    // thread messages, so the check of msg.hwnd below is what proves which way it came.
    if (!PeekMessageA(&msg, window, 0, 0, PM_REMOVE))
        return std::nullopt;
    EXPECT_EQ(msg.hwnd, window);
    // A message has no place for the instance value, so it stays 0 and the test compares it for
    // Kind::Function alone.
    return Seen{msg.message, reinterpret_cast<HDRVR>(msg.wParam), 0, DWORD_PTR(msg.lParam)};
}

// The order must match kKindNames, which is indexed by the enumerator's number: Thread is 2 and
// picks the third name.
enum class Kind { Function, Event, Thread, Window };

Receiver MakeReceiver(Kind kind) {
    Receiver r;
    switch (kind) {
    case Kind::Function:
        r.flags = CALLBACK_FUNCTION;
        r.callback = reinterpret_cast<DWORD_PTR>(&Callback);
        r.next = []() -> std::optional<Seen> {
            if (g_functionCalls.empty())
                return std::nullopt;
            Seen seen = g_functionCalls.front();
            g_functionCalls.pop_front();
            return seen;
        };
        return r;
    case Kind::Event: {
        // Auto-reset and unset at first: a successful wait clears the event, so the next call of
        // the receiver tells whether it was signalled again. A manual-reset event would look like
        // a second notification.
        HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        r.flags = CALLBACK_EVENT;
        r.callback = reinterpret_cast<DWORD_PTR>(event);
        r.detailed = false;
        r.next = [event]() -> std::optional<Seen> {
            if (WaitForSingleObject(event, 0) != WAIT_OBJECT_0)
                return std::nullopt;
            return Seen{};
        };
        return r;
    }
    case Kind::Thread: {
        MSG msg{};
        // A thread has no message queue until it first uses one, and posting to it before that
        // fails. The open notifies during the call, so the queue must exist by then.
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE); // the thread's queue
        r.flags = CALLBACK_THREAD;
        r.callback = GetCurrentThreadId();
        r.next = [] { return FromQueue(nullptr); };
        return r;
    }
    case Kind::Window: {
        WNDCLASSA windowClass{};
        // The default procedure is enough, because FromQueue removes the posted messages and
        // nothing dispatches them.
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "WaveCallbackSink";
        RegisterClassA(&windowClass);
        HWND window = CreateWindowExA(0, "WaveCallbackSink", "", 0, 0, 0, 0, 0, nullptr, nullptr,
                                      nullptr, nullptr);
        EXPECT_NE(window, nullptr);
        r.flags = CALLBACK_WINDOW;
        r.callback = reinterpret_cast<DWORD_PTR>(window);
        r.next = [window] { return FromQueue(window); };
        return r;
    }
    }
    return r;
}

class WaveCallbacks : public testing::TestWithParam<Kind> {};

TEST_P(WaveCallbacks, OpenDoneAndCloseReachTheProgram) {
    Receiver receiver = MakeReceiver(GetParam());
    SetDriverList({{"wave1", FakePath("WaveFakeA.drv")}});
    WAVEFORMATEX format = wave_images::Pcm(1, 8000, 16);
    const DWORD_PTR instance = 0xABCD;
    HWAVEOUT wave = nullptr;
    ASSERT_MMR(waveOutOpen(&wave, 0, &format, receiver.callback, instance, receiver.flags),
               MMSYSERR_NOERROR);
    // Asks twice: the first call must give the notification, the second nothing, so a duplicate
    // fails at the step that caused it. The ASSERT leaves just the lambda, and the later steps
    // still run. The handle is captured by reference because the open fills it in.
    auto expect = [&](UINT message, DWORD_PTR p1) {
        SCOPED_TRACE(message);
        std::optional<Seen> seen = receiver.next();
        ASSERT_TRUE(seen) << "no notification";
        if (receiver.detailed) {
            EXPECT_EQ(seen->message, message);
            EXPECT_EQ(seen->handle, reinterpret_cast<HDRVR>(wave));
            EXPECT_EQ(seen->p1, p1);
            if (GetParam() == Kind::Function) {
                EXPECT_EQ(seen->instance, instance);
            }
        }
        EXPECT_FALSE(receiver.next()) << "one notification only";
    };
    expect(MM_WOM_OPEN, 0);
    std::vector<char> data(16);
    WAVEHDR header{data.data(), DWORD(data.size())};
    ASSERT_MMR(waveOutPrepareHeader(wave, &header, sizeof header), MMSYSERR_NOERROR);
    // Preparing a header must not notify; a stray notification here would otherwise be taken for
    // the MM_WOM_DONE of the write.
    EXPECT_FALSE(receiver.next());
    ASSERT_MMR(waveOutWrite(wave, &header, sizeof header), MMSYSERR_NOERROR);
    expect(MM_WOM_DONE, reinterpret_cast<DWORD_PTR>(&header));
    // A header can be unprepared only after the driver has finished with it, hence after
    // MM_WOM_DONE.
    ASSERT_MMR(waveOutUnprepareHeader(wave, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_MMR(waveOutClose(wave), MMSYSERR_NOERROR);
    expect(MM_WOM_CLOSE, 0);
}

const char* const kKindNames[] = {"Function", "Event", "Thread", "Window"};

void PrintTo(Kind kind, std::ostream* out) {
    *out << kKindNames[int(kind)];
}

// Gives the tests readable endings, such as "/Thread" in place of "/2". GoogleTest needs them
// unique and made of letters, digits and underscores.
std::string KindName(const testing::TestParamInfo<Kind>& info) {
    return kKindNames[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Kinds, WaveCallbacks,
                         testing::Values(Kind::Function, Kind::Event, Kind::Thread, Kind::Window),
                         KindName);

} // namespace
