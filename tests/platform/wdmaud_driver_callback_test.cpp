// DriverCallback, the platform's way for a driver to reach the program.
#include <platform/win32.h>

#include <gtest/gtest.h>

namespace {

// Holds the arguments of the latest call and the number of calls so far. The count shows when a
// callback was not made, which the arguments alone could not.
struct Call {
    int count = 0;
    HDRVR device = nullptr;
    UINT message = 0;
    DWORD_PTR user = 0, p1 = 0, p2 = 0;
};
Call g_call;

void Record(HDRVR device, UINT message, DWORD_PTR user, DWORD_PTR p1, DWORD_PTR p2) {
    // The right side is built in full before the assignment, so it reads the old count and
    // replaces everything else.
    g_call = {g_call.count + 1, device, message, user, p1, p2};
}

TEST(WdmaudDriverCallback, CallsTheFunctionWithEveryArgument) {
    // Just a marker that is compared and not used as a pointer. Each argument has a different
    // value, so two that change places are noticed.
    auto device = reinterpret_cast<HDRVR>(DWORD_PTR(0x77));
    auto function = reinterpret_cast<DWORD_PTR>(&Record);
    EXPECT_TRUE(DriverCallback(function, DCB_FUNCTION, device, WOM_DONE, 0x1234, 0xAA, 0xBB));
    EXPECT_EQ(g_call.count, 1);
    EXPECT_EQ(g_call.device, device);
    EXPECT_EQ(g_call.message, WOM_DONE);
    EXPECT_EQ(g_call.user, 0x1234u);
    EXPECT_EQ(g_call.p1, 0xAAu);
    EXPECT_EQ(g_call.p2, 0xBBu);
    // The extra flag must not hide the callback kind it is combined with.
    EXPECT_TRUE(DriverCallback(function, DCB_FUNCTION | DCB_NOSWITCH, device, WOM_OPEN, 0, 0, 0));
    EXPECT_EQ(g_call.count, 2);

    EXPECT_FALSE(DriverCallback(0, DCB_FUNCTION, device, WOM_DONE, 0, 0, 0));
    // No callback asked for, and the kinds that need message queues: nothing is called.
    for (DWORD kind : {DCB_NULL, DCB_WINDOW, DCB_TASK})
        EXPECT_FALSE(DriverCallback(function, kind, device, WOM_DONE, 0, 0, 0)) << kind;
    EXPECT_EQ(g_call.count, 2);
}

TEST(WdmaudDriverCallback, SetsTheEvent) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    // A wait of 0 only polls. The event must start unset, or the success below would prove
    // nothing.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(
        DriverCallback(reinterpret_cast<DWORD_PTR>(event), DCB_EVENT, nullptr, WIM_DATA, 0, 0, 0));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    CloseHandle(event);
}

} // namespace
