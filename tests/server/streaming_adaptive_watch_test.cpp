// The host's adaptive watch: it watches only after short gaps, never longer
// than its limit, forgets a short gap after a long one, and changes nothing of
// what the worker sees (each signal once, time-outs kept).
#include <streaming/adaptive_watch.h>

#include <platform/win32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using tolvane::streaming::AdaptiveWatch;
using namespace std::chrono_literals;

namespace {

class AdaptiveWatchTest : public ::testing::Test {
protected:
    void SetUp() override { event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr); }
    void TearDown() override { CloseHandle(event_); }

    // A wake-up now: the signal is already there.
    void WakeNow() {
        SetEvent(event_);
        ASSERT_EQ(watch_.Await(event_, 1000), DWORD(WAIT_OBJECT_0));
    }

    // Wake-ups back to back until the watch is on; a busy machine may stall
    // one pair for longer than a short gap, so a few tries are allowed.
    bool Watching() {
        for (int attempt = 0; attempt < 20; ++attempt) {
            WakeNow();
            if (watch_.NextWatch() > AdaptiveWatch::Clock::duration::zero())
                return true;
        }
        return false;
    }

    HANDLE event_ = nullptr;
    AdaptiveWatch watch_;
};

TEST_F(AdaptiveWatchTest, WatchesOnlyAfterShortGapsAndWithinItsLimit) {
    WakeNow(); // the first wake-up has no gap before it
    EXPECT_EQ(watch_.NextWatch(), AdaptiveWatch::Clock::duration::zero());
    ASSERT_TRUE(Watching());
    EXPECT_LE(watch_.NextWatch(), AdaptiveWatch::kLongestWatch);

    std::this_thread::sleep_for(2ms); // real-time spacing
    WakeNow();
    EXPECT_EQ(watch_.NextWatch(), AdaptiveWatch::Clock::duration::zero())
        << "a long gap must end the watching";

    watch_.SetEnabled(false);
    EXPECT_FALSE(Watching());
}

TEST_F(AdaptiveWatchTest, AShortGapAmongLongerOnesKeepsTheLongerWatch) {
    ASSERT_TRUE(Watching());
    AdaptiveWatch::Clock::duration afterLonger{};
    for (int attempt = 0; attempt < 20 && afterLonger == afterLonger.zero(); ++attempt) {
        std::this_thread::sleep_for(300us); // still a short gap, unless the machine stalls
        WakeNow();
        afterLonger = watch_.NextWatch();
    }
    ASSERT_GT(afterLonger, afterLonger.zero());
    WakeNow(); // a gap of a few microseconds
    EXPECT_GE(watch_.NextWatch(), afterLonger * 7 / 8);
}

TEST_F(AdaptiveWatchTest, EachSignalIsSeenOnceAndTimeOutsStay) {
    ASSERT_TRUE(Watching());
    // A signal that comes while the worker watches is taken by the watch (or,
    // on a stalled machine, by the sleep after it: the same to the worker).
    std::thread late([this] {
        std::this_thread::sleep_for(20us);
        SetEvent(event_);
    });
    EXPECT_EQ(watch_.Await(event_, 1000), DWORD(WAIT_OBJECT_0));
    late.join();
    // It was consumed: nothing is left for the next wait, which times out.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(watch_.Await(event_, 30), DWORD(WAIT_TIMEOUT));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

} // namespace
