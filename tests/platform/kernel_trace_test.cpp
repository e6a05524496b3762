#include "support/test_root.h"

#include <platform/config.h>
#include <platform/realtime.h>
#include <platform/trace.h>
#include <platform/win32.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// Each test case runs in a process of its own, so the switches are read here
// for the first time.
TEST(Trace, TheConfigurationSwitchesChannelsOnOneByOne) {
    // The blank after the comma must not become part of a name: the driver line expected below
    // appears only if the second entry is read as driver.
    ASSERT_TRUE(platform::config::Set("trace", "winmm, driver"));
    PLATFORM_TRACE(winmm, "waveOutOpen device %u", 7u);
    PLATFORM_TRACE(registry, "not wanted");
    PLATFORM_TRACE(driver, "wodMessage 0x%x", 0x14u);
    std::string log = test_support::ReadDebugLog();
    // The anchor holds at the start of the whole log, so this must be the first line written.
    EXPECT_THAT(log, ContainsRegex("^[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\\.[0-9]{6} [0-9]+ winmm: "
                                   "waveOutOpen device 7\n"));
    EXPECT_THAT(log, HasSubstr(" driver: wodMessage 0x14\n"));
    EXPECT_THAT(log, Not(HasSubstr("not wanted")));
}

TEST(Trace, TheEnvironmentWinsForOneRunAndAllMeansEveryChannel) {
    ASSERT_TRUE(platform::config::Set("trace", "winmm"));
    // The configuration names winmm alone, so the registry and com lines can reach the log only
    // through this variable.
    setenv("PLATFORM_TRACE", "all", 1);
    PLATFORM_TRACE(registry, "key opened");
    PLATFORM_TRACE(com, "class object");
    unsetenv("PLATFORM_TRACE");
    std::string log = test_support::ReadDebugLog();
    EXPECT_THAT(log, HasSubstr(" registry: key opened\n"));
    EXPECT_THAT(log, HasSubstr(" com: class object\n"));
}

TEST(Trace, TheWindowAndDeviceServicesTraceEachEntryPointWithItsResult) {
    ASSERT_TRUE(platform::config::Set("trace", "user,devices"));
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "TracedClass";
    ATOM atom = RegisterClassA(&windowClass);
    ASSERT_NE(atom, 0);
    EXPECT_FALSE(DestroyWindow(nullptr));
    HDEVINFO set = SetupDiGetClassDevsA(&KSCATEGORY_AUDIO, nullptr, nullptr,
                                        DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SetupDiDestroyDeviceInfoList(set);
    std::string log = test_support::ReadDebugLog();
    EXPECT_THAT(log,
                HasSubstr(" user: RegisterClassA TracedClass = " + std::to_string(atom) + "\n"));
    EXPECT_THAT(log, HasSubstr(" user: DestroyWindow (nil) = 0\n"));
    // 0x12 is DIGCF_DEVICEINTERFACE, 0x10, with DIGCF_PRESENT, 0x02; the returned handle may
    // differ between runs and is left out of the pattern.
    EXPECT_THAT(log,
                ContainsRegex(" devices: SetupDiGetClassDevsA \\{[0-9A-F-]+\\} flags 0x12 = "));
    EXPECT_THAT(log, HasSubstr(" devices: SetupDiDestroyDeviceInfoList "));
}

TEST(Trace, NothingIsWrittenWhileNoChannelIsOnButAFixmeOnceAnyway) {
    PLATFORM_TRACE(winmm, "off");
    for (int i = 0; i < 3; ++i)
        PLATFORM_FIXME(wdmaud, "message 0x%x is not done", 0x99u);
    EXPECT_EQ(test_support::ReadDebugLog().find("off"), std::string::npos);
    std::string log = test_support::ReadDebugLog();
    size_t first = log.find(" wdmaud: fixme: message 0x99 is not done\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("fixme", first + 10), std::string::npos) << "said once per place";
}

TEST(Trace, ALongLineIsCutAndStillEndsItsLine) {
    ASSERT_TRUE(platform::config::Set("trace", "all"));
    std::string text(2000, 'x');
    PLATFORM_TRACE(kernel, "%s", text.c_str());
    std::string log = test_support::ReadDebugLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n');
    // The bound covers the stamp and channel name too, so fewer than 512 of the 2000 letters can
    // be left.
    EXPECT_LT(log.size(), 512u);
}

// A real-time thread writes with what was prepared at its mark: turning
// debug.stderr on afterwards reaches it only through an unmarked thread.
TEST(Trace, ARealTimeThreadWritesWithoutReadingTheConfiguration) {
    ASSERT_TRUE(platform::config::Set("trace", "driver"));
    std::thread card([] {
        platform::EnterRealTimeThread();
        EXPECT_TRUE(platform::OnRealTimeThread());
        OutputDebugStringA("from the card\n");
        PLATFORM_TRACE(driver, "traced from the card");
    });
    // Joined before the log is read, so both lines are complete; the check after it shows that the
    // mark belongs to the thread, not to the process.
    card.join();
    EXPECT_FALSE(platform::OnRealTimeThread());
    std::string log = test_support::ReadDebugLog();
    EXPECT_THAT(log, HasSubstr("from the card\n"));
    EXPECT_THAT(log, HasSubstr(" driver: traced from the card\n"));
}

} // namespace
