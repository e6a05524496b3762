// The words a host is told for each connect result, per channel: the objects'
// error texts that hosts match, and that channelhost shares.
#include "streaming/connect_text.h"

#include <gtest/gtest.h>

namespace {

using tolvane::streaming::ConnectResult;

TEST(ConnectText, EveryResultInEachObjectsWords) {
    const std::string already = "has a host already (process 42); one host per channel, so this "
                                "one does not connect";
    struct Case {
        ConnectResult result;
        const char* playback; // the capture object's
        std::string record;   // the injection object's
    } cases[] = {
        {ConnectResult::Connected, "", ""},
        {ConnectResult::AlreadyConnected, "", ""},
        {ConnectResult::NoDriver, "Morlenk Driver is not loaded.",
         "Unable to connect to Virtual Driver."},
        {ConnectResult::NoEvent, "Unable to create the event.", "Unable to create the event."},
        {ConnectResult::NoWorker, "Unable to start the worker thread.",
         "Unable to start the worker thread."},
        {ConnectResult::StillEnding, "Unable to connect: the last connection is still ending.",
         "Unable to connect to Virtual Driver: the last connection is still ending."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.result));
        EXPECT_EQ(ConnectFailureText(c.result, true, ""), c.playback);
        EXPECT_EQ(ConnectFailureText(c.result, false, ""), c.record);
        EXPECT_EQ(Succeeded(c.result), *c.playback == '\0');
    }
    EXPECT_EQ(ConnectFailureText(ConnectResult::ChannelTaken, true, "process 42"),
              "\"Virtual Device Playback\" " + already + ".");
    EXPECT_EQ(ConnectFailureText(ConnectResult::ChannelTaken, false, "process 42"),
              "Unable to connect to Virtual Driver: \"Virtual Device Record\" " + already + ".");
    EXPECT_EQ(tolvane::streaming::HostAlreadyText("process 42"), already);
}

} // namespace
