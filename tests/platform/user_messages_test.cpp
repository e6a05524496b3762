// Posting and retrieving on one thread: order, filters, PM_NOREMOVE, WM_QUIT,
// thread messages.
#include "user_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

using testing::ElementsAre;
using user_test::Recorder;

namespace {

// As a filter, the window handle -1 selects only messages that have a null window, that is, those
// posted to the thread itself. A null filter takes both kinds.
const HWND kThreadOnly = HWND(LONG_PTR(-1));

TEST(Messages, PostedMessagesComeInOrderAndDispatchReachesTheWindow) {
    Recorder recorder;
    HWND window = recorder.Create();
    EXPECT_TRUE(PostMessageA(window, WM_APP + 1, 10, 20));
    EXPECT_TRUE(PostMessageA(nullptr, WM_APP + 2, 0, 0)) << "a null window posts to the thread";
    EXPECT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_APP + 3, 0, 0));

    MSG message;
    ASSERT_TRUE(GetMessageA(&message, nullptr, 0, 0));
    EXPECT_EQ(message.hwnd, window);
    EXPECT_EQ(message.message, WM_APP + 1);
    EXPECT_EQ(message.wParam, 10u);
    EXPECT_EQ(message.lParam, 20);
    // GetMessageA only takes the posted message off the queue. The window procedure, and with it
    // the recorder, sees the message when DispatchMessageA calls it, so the list must still be
    // empty here and hold one entry after the dispatch.
    EXPECT_EQ(recorder.MessagesOf(window), std::vector<UINT>{}) << "not yet dispatched";
    DispatchMessageA(&message);
    EXPECT_THAT(recorder.MessagesOf(window), ElementsAre(WM_APP + 1));
    ASSERT_TRUE(GetMessageA(&message, nullptr, 0, 0));
    EXPECT_EQ(message.hwnd, nullptr);
    EXPECT_EQ(message.message, WM_APP + 2);
    EXPECT_EQ(DispatchMessageA(&message), 0) << "a thread message has no window";
    ASSERT_TRUE(GetMessageA(&message, nullptr, 0, 0));
    EXPECT_EQ(message.message, WM_APP + 3);
    DestroyWindow(window);
}

TEST(Messages, QuitEndsGetMessageAfterThePostedMessages) {
    // The quit is requested before anything is posted, so plain queue order would deliver it
    // first. The test relies on WM_QUIT being held back until the posted messages are used up.
    PostQuitMessage(7);
    PostMessageA(nullptr, WM_APP, 0, 0);
    MSG message;
    EXPECT_TRUE(GetMessageA(&message, nullptr, 0, 0));
    EXPECT_EQ(message.message, WM_APP) << "what was posted comes first";
    EXPECT_FALSE(GetMessageA(&message, nullptr, 0, 0));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 7u);
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) << "the quit was taken";

    // A WM_QUIT posted like any other message ends GetMessageA just the same.
    PostMessageA(nullptr, WM_QUIT, 3, 0);
    EXPECT_FALSE(GetMessageA(&message, nullptr, 0, 0));
    EXPECT_EQ(message.wParam, 3u);
}

TEST(Messages, PeekLeavesOrTakesAndFilters) {
    Recorder recorder;
    HWND first = recorder.Create();
    HWND second = recorder.Create();
    PostMessageA(first, WM_APP + 1, 0, 0);
    PostMessageA(second, WM_APP + 2, 0, 0);
    PostMessageA(nullptr, WM_APP + 3, 0, 0);

    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.message, WM_APP + 1);
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.message, WM_APP + 1) << "PM_NOREMOVE leaves it";

    struct Case {
        HWND filter;
        UINT first, last;
        UINT expected; // 0: none
    };
    // The queue holds WM_APP + 1 for first, + 2 for second and + 3 for the thread, and PM_NOREMOVE
    // keeps it that way for each case. A range of 0, 0 means no message filter. In the third case
    // both + 2 and + 3 match and the earlier one is returned. In the last, first has only + 1,
    // which lies below the range, so nothing is found.
    const Case cases[] = {
        {second, 0, 0, WM_APP + 2},
        {kThreadOnly, 0, 0, WM_APP + 3},
        {nullptr, WM_APP + 2, WM_APP + 3, WM_APP + 2},
        {first, WM_APP + 2, WM_APP + 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        BOOL got = PeekMessageA(&message, c.filter, c.first, c.last, PM_NOREMOVE);
        EXPECT_EQ(got, c.expected != 0);
        if (got) {
            EXPECT_EQ(message.message, c.expected);
        }
    }

    // This takes a message from the middle of the queue. The loop that follows drains the rest and
    // shows that + 1 and + 3 kept their order around the gap.
    ASSERT_TRUE(PeekMessageA(&message, second, 0, 0, PM_REMOVE));
    std::vector<UINT> left;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        left.push_back(message.message);
    EXPECT_THAT(left, ElementsAre(WM_APP + 1, WM_APP + 3));

    DestroyWindow(second);
    // The result has three outcomes: zero for WM_QUIT, -1 for an error and another nonzero value
    // for a message. A loop that tests only for nonzero would keep running on -1.
    EXPECT_EQ(GetMessageA(&message, second, 0, 0), -1) << "a filter window that is gone";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    DestroyWindow(first);
}

TEST(Messages, SendOnTheOwnerThreadCallsTheProcedureAtOnce) {
    Recorder recorder;
    recorder.onMessage = [](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        return message == WM_APP ? LRESULT(wparam + lparam)
                                 : DefWindowProcA(hwnd, message, wparam, lparam);
    };
    HWND window = recorder.Create();
    // This message stays in the queue, since nothing here retrieves it. The send below calls the
    // procedure directly and returns its result, 40 + 2 = 42, so the recorder lists WM_APP alone.
    PostMessageA(window, WM_APP + 1, 0, 0);
    EXPECT_EQ(SendMessageA(window, WM_APP, 40, 2), 42);
    EXPECT_THAT(recorder.MessagesOf(window), ElementsAre(WM_APP)) << "ahead of the posted one";
    DestroyWindow(window);
}

TEST(Messages, ThreadMessagesNeedAThreadWithAQueue) {
    DWORD id = 0;
    MSG got{};
    HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // A std::thread: its join waits for the end of the thread's clean-up.
    std::thread listener([&] {
        id = GetCurrentThreadId();
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE); // gives the thread its queue
        SetEvent(ready);
        GetMessageA(&got, nullptr, 0, 0);
    });
    // The listener stores its id before it sets the event, so id may be read once this wait
    // returns. By then its queue exists as well, and the post cannot come too early.
    WaitForSingleObject(ready, INFINITE);
    EXPECT_TRUE(PostThreadMessageA(id, WM_APP + 5, 1, 2));
    listener.join();
    CloseHandle(ready);
    // The listener writes got, so it may be read only after the join.
    EXPECT_EQ(got.hwnd, nullptr);
    EXPECT_EQ(got.message, WM_APP + 5);
    EXPECT_EQ(got.lParam, 2);

    EXPECT_FALSE(PostThreadMessageA(id, WM_APP, 0, 0)) << "the thread has ended";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_THREAD_ID));
    EXPECT_FALSE(PostThreadMessageA(0x7FFFFFF0, WM_APP, 0, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_THREAD_ID));
}

} // namespace
