// Failed comparisons of status codes name the codes, with the number.
#include "support/results.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

// The gtest-spi macros catch the expected failure and look for the given text in its message, so
// each side of a comparison needs a check of its own.
TEST(Results, FailedComparisonsNameBothCodes) {
    EXPECT_NONFATAL_FAILURE(EXPECT_HR(E_NOINTERFACE, S_OK),
                            "Which is: E_NOINTERFACE, 0x80004002 (no such interface)\n");
    EXPECT_NONFATAL_FAILURE(EXPECT_HR(E_NOINTERFACE, S_OK), "Which is: S_OK, 0x00000000");
    EXPECT_NONFATAL_FAILURE(EXPECT_MMR(WAVERR_BADFORMAT, MMSYSERR_NOERROR),
                            "Which is: WAVERR_BADFORMAT (32)");
    // ASSERT_MMR fails fatally, which only the fatal form of the macro catches.
    EXPECT_FATAL_FAILURE(ASSERT_MMR(MMIOERR_CANNOTOPEN, MMSYSERR_NOERROR), "MMIOERR_CANNOTOPEN");
    EXPECT_HR(S_FALSE, S_FALSE);
}

TEST(Results, CodesWithoutANameShowTheirNumber) {
    EXPECT_EQ(test_support::HresultName(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)),
              "HRESULT_FROM_WIN32(2), 0x80070002 (system error 2)");
    // Its facility bits are 0x1234, not Win32's 7, so only the number remains.
    EXPECT_EQ(test_support::HresultName(HRESULT(0x12345678)), "0x12345678");
    EXPECT_EQ(test_support::MmresultName(9999), "9999");
}

} // namespace
