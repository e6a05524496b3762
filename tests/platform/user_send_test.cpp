// SendMessageA between threads: it waits for the owner, a waiting thread still
// handles what is sent to it, a window that goes away answers 0, and sent
// messages are handled before posted ones.
#include "user_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using testing::ElementsAre;
using user_test::Recorder;

namespace {

constexpr UINT kPing = WM_APP + 100;

// A thread that owns a window. It waits for Go() before it does what its
// mode says: pump messages until WM_QUIT, destroy the window first, or end.
class Owner {
public:
    enum class Mode { Pump, DestroyThenPump, End };

    Owner(Recorder& recorder, Mode mode, bool waitForGo = true) : recorder_(recorder), mode_(mode) {
        if (!waitForGo)
            SetEvent(go_);
        thread_ = CreateThread(nullptr, 0, Main, this, 0, &id_);
        WaitForSingleObject(ready_, INFINITE);
    }

    ~Owner() {
        Go();
        PostThreadMessageA(id_, WM_QUIT, 0, 0);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        CloseHandle(ready_);
        CloseHandle(go_);
    }

    void Go() { SetEvent(go_); }
    void Join() { WaitForSingleObject(thread_, INFINITE); }

    HWND window = nullptr;
    DWORD id() const { return id_; }

private:
    static DWORD Main(LPVOID parameter) {
        auto* self = static_cast<Owner*>(parameter);
        self->window = self->recorder_.Create();
        SetEvent(self->ready_);
        WaitForSingleObject(self->go_, INFINITE);
        if (self->mode_ == Mode::End)
            return 0;
        if (self->mode_ == Mode::DestroyThenPump)
            DestroyWindow(self->window);
        MSG message;
        while (GetMessageA(&message, nullptr, 0, 0) > 0)
            DispatchMessageA(&message);
        return 0;
    }

    Recorder& recorder_;
    Mode mode_;
    HANDLE ready_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE go_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread_ = nullptr;
    DWORD id_ = 0;
};

// A thread that sends one message and waits for the answer. WaitUntilBlocked
// returns once the message is queued at the target: the sender answers a
// ping to its own window only while it waits inside its send.
class BlockedSender {
public:
    BlockedSender(Recorder& recorder, HWND target, UINT message)
        : thread_([this, &recorder, target, message] {
              own_ = recorder.Create();
              SetEvent(ready_);
              result = SendMessageA(target, message, 0, 0);
              error = GetLastError();
          }) {
        WaitForSingleObject(ready_, INFINITE);
    }
    ~BlockedSender() {
        if (thread_.joinable())
            thread_.join();
        CloseHandle(ready_);
    }

    void WaitUntilBlocked() { SendMessageA(own_, kPing, 0, 0); }
    void Join() { thread_.join(); }

    LRESULT result = -1;
    DWORD error = 0;

private:
    HANDLE ready_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HWND own_ = nullptr;
    std::thread thread_;
};

TEST(SendMessage, WaitsUntilTheOwnerThreadHandlesIt) {
    Recorder recorder;
    recorder.onMessage = [](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        return message == WM_APP ? 99 : DefWindowProcA(hwnd, message, wparam, lparam);
    };
    Owner owner(recorder, Owner::Mode::Pump);
    HANDLE answered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    LRESULT result = 0;
    std::thread sender([&] {
        result = SendMessageA(owner.window, WM_APP, 0, 0);
        SetEvent(answered);
    });
    EXPECT_EQ(WaitForSingleObject(answered, 100), WAIT_TIMEOUT)
        << "no answer while the owner does not look at its messages";
    owner.Go();
    EXPECT_EQ(WaitForSingleObject(answered, INFINITE), WAIT_OBJECT_0);
    sender.join();
    EXPECT_EQ(result, 99);
    for (const user_test::Seen& seen : recorder.seen()) {
        if (seen.message == WM_APP) {
            EXPECT_EQ(seen.thread, owner.id()) << "handled on the owner thread";
        }
    }
    CloseHandle(answered);
}

TEST(SendMessage, AThreadWaitingInASendHandlesSendsMadeToIt) {
    Recorder recorder;
    HWND mine = recorder.Create();
    DWORD me = GetCurrentThreadId();
    recorder.onMessage = [&](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
        if (message == WM_APP) // on the other thread: ask back
            return SendMessageA(mine, WM_APP + 1, 0, 0) + 1;
        if (message == WM_APP + 1) // on this thread, while it waits for its own send
            return GetCurrentThreadId() == me ? 41 : -1000;
        return DefWindowProcA(hwnd, message, wparam, lparam);
    };
    Owner other(recorder, Owner::Mode::Pump, false);
    EXPECT_EQ(SendMessageA(other.window, WM_APP, 0, 0), 42);
    DestroyWindow(mine);
}

TEST(SendMessage, AWindowThatIsGoneAnswersZero) {
    struct Case {
        const char* what;
        Owner::Mode mode;
    };
    const Case cases[] = {
        {"destroyed while the send waits", Owner::Mode::DestroyThenPump},
        {"its thread ended while the send waits", Owner::Mode::End},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder recorder;
        Owner owner(recorder, c.mode);
        BlockedSender sender(recorder, owner.window, WM_APP);
        sender.WaitUntilBlocked();
        owner.Go();
        sender.Join();
        EXPECT_EQ(sender.result, 0);
        EXPECT_EQ(recorder.MessagesOf(owner.window), std::vector<UINT>{}) << "never handled";
        EXPECT_EQ(SendMessageA(owner.window, WM_APP, 0, 0), 0) << "and later sends fail at once";
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    }
}

TEST(SendMessage, SentMessagesAreHandledBeforePostedOnes) {
    Recorder recorder;
    Owner owner(recorder, Owner::Mode::Pump);
    PostMessageA(owner.window, WM_APP + 2, 0, 0);
    BlockedSender sender(recorder, owner.window, WM_APP + 1);
    sender.WaitUntilBlocked();
    owner.Go();
    sender.Join();
    PostMessageA(owner.window, WM_APP + 3, 0, 0);
    PostThreadMessageA(owner.id(), WM_QUIT, 0, 0);
    owner.Join();
    EXPECT_THAT(recorder.MessagesOf(owner.window), ElementsAre(WM_APP + 1, WM_APP + 2, WM_APP + 3));
}

// The automation objects' pattern: a worker sends each chunk and posts texts
// to the object's thread. Each kind keeps its order, and every send gets its
// own answer.
TEST(SendMessage, ManySendsAndPostsKeepTheirOrder) {
    constexpr int kCount = 2000;
    Recorder recorder;
    recorder.onMessage = [](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        return message == WM_APP ? LRESULT(wparam * 2)
                                 : DefWindowProcA(hwnd, message, wparam, lparam);
    };
    HWND window = recorder.Create();
    std::atomic<int> wrongAnswers{0};
    std::thread worker([&] {
        for (int i = 0; i < kCount; ++i) {
            if (SendMessageA(window, WM_APP, WPARAM(i), 0) != LRESULT(i) * 2)
                ++wrongAnswers;
            PostMessageA(window, WM_APP + 1, WPARAM(i), 0);
        }
        PostMessageA(window, WM_QUIT, 0, 0);
    });
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0))
        DispatchMessageA(&message);
    worker.join();

    EXPECT_EQ(wrongAnswers.load(), 0);
    std::vector<WPARAM> sent, posted;
    for (const user_test::Seen& seen : recorder.seen()) {
        if (seen.message == WM_APP)
            sent.push_back(seen.wparam);
        if (seen.message == WM_APP + 1)
            posted.push_back(seen.wparam);
    }
    ASSERT_EQ(sent.size(), size_t(kCount));
    ASSERT_EQ(posted.size(), size_t(kCount));
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(sent[size_t(i)], WPARAM(i));
        EXPECT_EQ(posted[size_t(i)], WPARAM(i));
    }
    DestroyWindow(window);
}

} // namespace
