/*
 * Tests event objects first within one process, then between processes made by ForkChild. Most
 * checks use a wait with zero time-out as a probe: it tells whether the event is set, and on an
 * auto-reset event it also takes the signal, so the order of probes matters. Tests with several
 * waiters count those that woke, with short sleeps to let threads or processes reach their wait.
 * Between processes, events are shared by name, Gate objects order the steps, and a child reports
 * which check failed through its exit code.
 */
#include "support/process.h"

#include <platform/win32.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using test_support::ForkChild;
using test_support::Gate;
using test_support::WaitExit;

namespace {

TEST(Events, AutoResetMergesSignalsAndSatisfiesOneWait) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(event));
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "two signals merge into one";
    EXPECT_TRUE(SetEvent(event));
    EXPECT_TRUE(ResetEvent(event));
    // The reset discards a signal that no wait had taken yet.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(event));
}

TEST(Events, ManualResetStaysSetUntilReset) {
    HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // The first wait did not use up the signal, so a second succeeds as well.
    EXPECT_EQ(WaitForSingleObject(event, 10), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(Events, TimedWaitLastsAtLeastItsTimeOut) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(event, 60), WAIT_TIMEOUT);
    // Only the lower bound is checked; a busy machine may delay the return by any amount.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
    CloseHandle(event);
}

TEST(Events, OneSignalWakesExactlyOneOfManyWaiters) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
            ++woken;
        });
    // Gives the four threads time to block. One that arrives late still finds the signal if it is
    // unused, so the count stays right.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SetEvent(event);
    // Time for a second thread to wake wrongly and be counted before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(woken.load(), 1);
    // Signals sent together could merge and leave a thread asleep for good, so each is sent only
    // after the one before was counted: the loop waits for 2, then 3, then 4.
    for (int i = 0; i < 3; ++i) {
        SetEvent(event);
        while (woken.load() < i + 2)
            std::this_thread::yield();
    }
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(woken.load(), 4);
    // Four signals for four waits leave nothing over.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(Events, ManualResetReleasesEveryWaiter) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            WaitForSingleObject(event, INFINITE);
            ++woken;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // One signal is enough for all three, and a thread that starts waiting late gets through too,
    // because the event stays set.
    SetEvent(event);
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(woken.load(), 3);
    CloseHandle(event);
}

TEST(Events, ANamedEventIsSharedByName) {
    HANDLE first = CreateEventA(nullptr, FALSE, FALSE, "Shared");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    // Asks for a manual-reset event that starts set. Both wishes are ignored because the name
    // exists: the waits below find it unset, and later find that one wait uses up the signal.
    HANDLE second = CreateEventA(nullptr, TRUE, TRUE, "Shared");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT) << "the existing event keeps its state";
    SetEvent(first);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT) << "still auto-reset";
    HANDLE other = CreateEventA(nullptr, FALSE, FALSE, "shared");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS)) << "names are case-sensitive";
    for (HANDLE handle : {first, second, other})
        CloseHandle(handle);
}

TEST(Events, OpenFailsOnceTheLastHandleIsClosed) {
    SetLastError(0);
    EXPECT_EQ(OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, "Gone"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    HANDLE created = CreateEventA(nullptr, FALSE, FALSE, "Gone");
    HANDLE opened = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, "Gone");
    ASSERT_NE(opened, nullptr);
    // Closing the creator's handle does not end the event; the name lasts as long as some handle
    // to it is open.
    CloseHandle(created);
    HANDLE again = OpenEventA(SYNCHRONIZE, FALSE, "Gone");
    EXPECT_NE(again, nullptr) << "a handle is still open";
    CloseHandle(again);
    CloseHandle(opened);
    // Both remaining handles are closed now, so the name is gone.
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "Gone"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    HANDLE fresh = CreateEventA(nullptr, FALSE, FALSE, "Gone");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS)) << "the name is free again";
    CloseHandle(fresh);
}

TEST(Events, RightsAndHandlesAreChecked) {
    // Three handles to one event with different rights: the creator's, one that may only wait and
    // one that may only set.
    HANDLE created = CreateEventA(nullptr, FALSE, FALSE, "Rights");
    HANDLE waitOnly = OpenEventA(SYNCHRONIZE, FALSE, "Rights");
    HANDLE setOnly = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Rights");
    EXPECT_FALSE(SetEvent(waitOnly));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(WaitForSingleObject(setOnly, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // Each restricted handle does what it is allowed to, and the signal set through one is seen
    // through the other.
    EXPECT_TRUE(SetEvent(setOnly));
    EXPECT_EQ(WaitForSingleObject(waitOnly, 0), WAIT_OBJECT_0);

    for (HANDLE handle : {created, waitOnly, setOnly})
        EXPECT_TRUE(CloseHandle(handle));
    EXPECT_FALSE(CloseHandle(created));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetEvent(created)) << "a closed handle names nothing";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    // A value that no call here returned must be refused like a closed handle.
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x1234), 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(Events, ANameTakenByAnotherKindOfObjectIsRefused) {
    // Events and file mappings share one set of names. The error says that the name belongs to
    // another kind of object, not that it is missing.
    HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "Taken");
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, "Taken"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "Taken"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    CloseHandle(mapping);
}

// Across processes: the child waits, the parent signals.
TEST(EventsAcrossProcesses, SignalsReachAnotherProcessAndMerge) {
    // childReady is passed twice: once when the event exists, so that the parent can open it, and
    // once when the child has used up the merged signal.
    Gate childReady, parentSignalled;
    pid_t child = ForkChild([&] {
        HANDLE event = CreateEventA(nullptr, FALSE, FALSE, "Across");
        if (!event)
            return 10;
        childReady.Pass();
        if (!parentSignalled.Await())
            return 11;
        if (WaitForSingleObject(event, 5000) != WAIT_OBJECT_0)
            return 12;
        if (WaitForSingleObject(event, 50) != WAIT_TIMEOUT)
            return 13; // the parent's two signals were one
        childReady.Pass();
        return WaitForSingleObject(event, 10000) == WAIT_OBJECT_0 ? 0 : 14;
    });
    ASSERT_TRUE(childReady.Await());
    HANDLE event = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, "Across");
    ASSERT_NE(event, nullptr);
    SetEvent(event);
    SetEvent(event);
    // Opened only after both signals are sent. If the child waited earlier, it could take the
    // first before the second came, and the two would not merge.
    parentSignalled.Pass();
    ASSERT_TRUE(childReady.Await());
    // Lets the child get from the gate into its wait. If it is slower, the signal stays set and
    // the wait still succeeds.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SetEvent(event); // wakes the child sleeping in its endless wait
    EXPECT_EQ(WaitExit(child), 0);
    CloseHandle(event);
}

TEST(EventsAcrossProcesses, OneSignalWakesOneWaitingProcess) {
    Gate ready, woke;
    std::vector<pid_t> children;
    // Created before the forks so that the name exists when the children open it.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, "OneOfTwo");
    for (int i = 0; i < 2; ++i)
        children.push_back(ForkChild([&] {
            HANDLE mine = OpenEventA(SYNCHRONIZE, FALSE, "OneOfTwo");
            ready.Pass();
            if (WaitForSingleObject(mine, 20000) != WAIT_OBJECT_0)
                return 1;
            woke.Pass();
            return 0;
        }));
    // Awaited twice, once for each child.
    ASSERT_TRUE(ready.Await());
    ASSERT_TRUE(ready.Await());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SetEvent(event);
    EXPECT_TRUE(woke.Await());
    // The second child must stay asleep; the short limit keeps this expected failure from holding
    // up the test.
    EXPECT_FALSE(woke.Await(200)) << "a single signal woke two processes";
    SetEvent(event);
    EXPECT_TRUE(woke.Await());
    for (pid_t child : children)
        EXPECT_EQ(WaitExit(child), 0);
    CloseHandle(event);
}

TEST(EventsAcrossProcesses, OpenFailsAfterAKilledHolderWasTheLast) {
    Gate holding;
    pid_t holder = ForkChild([&] {
        CreateEventA(nullptr, FALSE, FALSE, "Killed");
        holding.Pass();
        // Keeps the handle open until the kill. SIGKILL cannot be caught, so the child gets no
        // chance to close anything itself.
        pause();
        return 0;
    });
    ASSERT_TRUE(holding.Await());
    HANDLE opened = OpenEventA(SYNCHRONIZE, FALSE, "Killed");
    ASSERT_NE(opened, nullptr) << "the holder is alive";
    // The parent must give up its own handle, or the killed child's would not be the last.
    CloseHandle(opened);
    kill(holder, SIGKILL);
    // Death by a signal is reported as 128 plus its number, here 128 + 9 = 137. Waiting also makes
    // sure that the process is gone before the name is tried.
    EXPECT_EQ(WaitExit(holder), 128 + SIGKILL);
    EXPECT_EQ(OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, "Killed"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    HANDLE fresh = CreateEventA(nullptr, FALSE, FALSE, "Killed");
    // Success rather than ERROR_ALREADY_EXISTS shows a new event, not one left behind by the dead
    // process.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT);
    CloseHandle(fresh);
}

} // namespace
