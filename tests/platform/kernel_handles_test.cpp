// The handle table's promises: a handle names its object with the rights it
// was given until it is closed; a closed or stale handle, or one of another
// kind, names nothing; and an object outlives every call that uses it, even
// while another thread closes the handle, in threads with loan records of
// their own and in threads beyond them.
#include "support/process.h"

#include <platform/win32.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using test_support::ForkChild;
using test_support::WaitExit;

namespace {

TEST(Handles, AStaleHandleOfAReusedSlotNamesNothing) {
    HANDLE first = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(first));
    // The slot is reused by the next object; the old handle must not reach it.
    HANDLE second = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_FALSE(SetEvent(first));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(ResetEvent(first));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(second, 0), DWORD(WAIT_TIMEOUT)) << "the stale set reached it";
    EXPECT_FALSE(CloseHandle(first));
    EXPECT_TRUE(CloseHandle(second));
}

TEST(Handles, AHandleOfAnotherKindIsNoEvent) {
    HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
    ASSERT_NE(mapping, nullptr);
    EXPECT_FALSE(SetEvent(mapping));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    for (DWORD timeout : {DWORD(0), DWORD(10)}) {
        EXPECT_EQ(WaitForSingleObject(mapping, timeout), WAIT_FAILED) << timeout;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE)) << timeout;
    }
    EXPECT_FALSE(SetEvent(GetCurrentProcess()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    for (uintptr_t bogus : {uintptr_t(0), uintptr_t(1), uintptr_t(0x7FFFFFFC), ~uintptr_t(3)}) {
        EXPECT_FALSE(SetEvent(reinterpret_cast<HANDLE>(bogus))) << bogus;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE)) << bogus;
    }
    CloseHandle(mapping);
}

TEST(Handles, ASuccessfulSetClearsAStaleLastError) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    CloseHandle(event);
}

// Threads set events while the main thread closes them: every set either
// succeeds or names nothing, and none touches a freed object (the sanitizer
// build would see that). With more threads than there are loan records, the
// last ones borrow with counted loans.
void SetWhileClosing(int threads) {
    constexpr int kRounds = 200;
    std::atomic<HANDLE> current{nullptr};
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> setters;
    for (int i = 0; i < threads; ++i)
        setters.emplace_back([&] {
            while (!stop.load()) {
                if (!SetEvent(current.load()) && GetLastError() != ERROR_INVALID_HANDLE)
                    wrong.fetch_add(1);
                std::this_thread::yield();
            }
        });
    for (int round = 0; round < kRounds; ++round) {
        HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        current = event;
        std::this_thread::yield();
        ASSERT_TRUE(CloseHandle(event));
    }
    stop = true;
    for (std::thread& setter : setters)
        setter.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(Handles, SetsRaceACloseSafely) {
    SetWhileClosing(4);
}

TEST(Handles, SetsRaceACloseSafelyBeyondTheLoanRecords) {
    SetWhileClosing(300);
}

TEST(Handles, AForkedChildClosesWhatItInherited) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // A thread that has borrowed handles before the fork lives on only in the parent.
    std::thread([event] { SetEvent(event); }).join();
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        while (!stop.load())
            SetEvent(event);
    });
    pid_t child = ForkChild([event] {
        if (!SetEvent(event) || WaitForSingleObject(event, 0) != WAIT_OBJECT_0)
            return 1;
        return CloseHandle(event) ? 0 : 2;
    });
    EXPECT_EQ(WaitExit(child, 20000), 0);
    stop = true;
    busy.join();
    EXPECT_TRUE(CloseHandle(event));
}

} // namespace
