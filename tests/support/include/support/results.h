// Status codes by name in test failures. HRESULT and MMRESULT are plain
// integers, so gtest would print them as bare numbers (and a printer for the
// typedefs would catch every int and long); these assertions print
// "E_NOINTERFACE, 0x80004002 (no such interface)" and "WAVERR_BADFORMAT (32)".
//
//   EXPECT_HR(object->Method(), S_OK);
//   ASSERT_MMR(waveOutOpen(...), MMSYSERR_NOERROR);
#pragma once

#include <platform/win32.h>

#include <gtest/gtest.h>

#include <string>

namespace test_support {

// The code's name where it has one, and its number.
std::string HresultName(HRESULT hr);
std::string MmresultName(MMRESULT result);

testing::AssertionResult HresultsEqual(const char* leftText, const char* rightText, HRESULT left,
                                       HRESULT right);
testing::AssertionResult MmresultsEqual(const char* leftText, const char* rightText, MMRESULT left,
                                        MMRESULT right);

} // namespace test_support

#define EXPECT_HR(left, right) EXPECT_PRED_FORMAT2(::test_support::HresultsEqual, left, right)
#define ASSERT_HR(left, right) ASSERT_PRED_FORMAT2(::test_support::HresultsEqual, left, right)
#define EXPECT_MMR(left, right) EXPECT_PRED_FORMAT2(::test_support::MmresultsEqual, left, right)
#define ASSERT_MMR(left, right) ASSERT_PRED_FORMAT2(::test_support::MmresultsEqual, left, right)
