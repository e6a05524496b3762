/*
 * Drives the Win32 thread calls through one thread body that stays blocked until the test lets it
 * go. A test hands Routine a Work object; Routine stores its own thread id there, waits on the
 * event and then returns a fixed exit code. Holding the thread at that wait gives a test time to
 * examine it before it can end, and SetEvent opens the way to the checks on an ended thread. The
 * Work object must live as long as the thread uses it.
 */
#include <platform/win32.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

struct Work {
    // Auto-reset and initially unsignalled, so one SetEvent releases one wait, even if it comes
    // before the thread has reached that wait.
    HANDLE go = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // Zero means that the thread has not run yet.
    std::atomic<DWORD> seenId{0};
};

DWORD Routine(LPVOID parameter) {
    auto* work = static_cast<Work*>(parameter);
    work->seenId = GetCurrentThreadId();
    WaitForSingleObject(work->go, INFINITE);
    // Differs from STILL_ACTIVE (259), so a finished thread cannot be mistaken for a running one.
    return 77;
}

TEST(Threads, RunWaitAndReportTheirExitCode) {
    Work work;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, Routine, &work, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
    SetEvent(work.go);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "an ended thread stays signalled";
    EXPECT_EQ(work.seenId.load(), id);
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 77u);
    EXPECT_TRUE(CloseHandle(thread));
    CloseHandle(work.go);
}

TEST(Threads, AHandleClosedEarlyDoesNotStopTheThread) {
    static Work work; // outlives the thread: with its handle gone nobody can wait for its end
    HANDLE thread = CreateThread(nullptr, 64 * 1024, Routine, &work, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    CloseHandle(thread);
    while (work.seenId.load() == 0)
        Sleep(1);
    // The event stays open afterwards, because the thread may still be inside its wait when the
    // test returns.
    SetEvent(work.go);
}

TEST(Threads, PriorityIsRaisedOrTheRefusalIsReported) {
    Work work;
    HANDLE thread = CreateThread(nullptr, 0, Routine, &work, 0, nullptr);
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
    if (SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL)) {
        EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_ABOVE_NORMAL);
    } else {
        // The error is read before the next thread call, which could replace it.
        EXPECT_EQ(GetLastError(), DWORD(ERROR_PRIVILEGE_NOT_HELD));
        EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
    }
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_NORMAL) ||
                GetLastError() == ERROR_PRIVILEGE_NOT_HELD);
    // 5 lies between THREAD_PRIORITY_HIGHEST (2) and THREAD_PRIORITY_TIME_CRITICAL (15) and names
    // no level.
    EXPECT_FALSE(SetThreadPriority(thread, 5));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL))
        << "lowering needs no privilege";
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
    SetEvent(work.go);
    WaitForSingleObject(thread, INFINITE);
    // The handle is still open here, so the refusal comes from the thread's end and not from a
    // closed handle.
    EXPECT_FALSE(SetThreadPriority(thread, THREAD_PRIORITY_NORMAL)) << "the thread has ended";
    CloseHandle(thread);
    CloseHandle(work.go);
}

TEST(Threads, BadArgumentsAreRefused) {
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    DWORD code;
    EXPECT_FALSE(GetExitCodeThread(event, &code)) << "an event is not a thread";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    CloseHandle(event);
}

} // namespace
