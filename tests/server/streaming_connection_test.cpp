// The connection lifecycle without an object: a connect that cannot link
// claims nothing, the wake loop serves an order on its own wake-up, and a
// worker left to end by a disconnect is waited for.
#include "streaming/channel_claim.h"
#include "streaming/stream_connection.h"

#include "streaming_driver_files.h"

#include <atomic>
#include <string>
#include <vector>

namespace tolvane::streaming {
namespace {

// Counts what the loop hands it; ends the loop at its first wake-up on the
// channel, or when no signal is pending.
class Steps final : public CaptureSteps {
public:
    DWORD IdleWait() override { return 0; }
    void Arming(morlenk::OutChannel&) override { ++armed; }
    bool Wake(morlenk::OutChannel&) override {
        ++wakes;
        return false;
    }
    void Serve(WorkerCommand command) override { served.push_back(command); }

    int armed = 0;
    int wakes = 0;
    std::vector<WorkerCommand> served;
};

TEST(StreamConnection, ADriverThatGivesNoChannelConnectsNothing) {
    std::vector<DriverFile> cases = MissingDriverFiles();
    cases.push_back(
        {"no channel from the export",
         test_support::TestDirectory() + "/fake_systems/null_share_pointer/Morlenk.dll"});
    for (const DriverFile& c : cases) {
        SCOPED_TRACE(c.what);
        UseDriverFile(c.file);
        Steps steps;
        CaptureConnection connection("test");
        EXPECT_EQ(connection.Connect(steps), ConnectResult::NoDriver);
        EXPECT_FALSE(connection.Connected());
        EXPECT_EQ(connection.channel(), nullptr);
        EXPECT_EQ(steps.armed, 0);
        std::string holder;
        HANDLE marker = ClaimChannel(morlenk::kOutHostName, &holder);
        EXPECT_NE(marker, nullptr) << "the channel was not claimed";
        CloseHandle(marker);
    }
}

TEST(StreamConnection, TheCallersLoopServesAnOrderOnItsOwnWakeUp) {
    Steps steps;
    CaptureConnection connection("test");
    ASSERT_EQ(connection.Connect(steps, false), ConnectResult::Connected);
    EXPECT_EQ(steps.armed, 1);
    EXPECT_TRUE(connection.Connected());
    // An order, then a plain signal: the order is served on its own wake-up
    // and the channel looked at on the next, which ends the loop.
    connection.Order(WorkerCommand::StopRecording);
    connection.Run(steps);
    EXPECT_EQ(steps.served, std::vector<WorkerCommand>{WorkerCommand::StopRecording});
    EXPECT_EQ(steps.wakes, 0) << "the order's wake-up does not look at the channel";
    connection.Signal();
    connection.Run(steps);
    EXPECT_EQ(steps.wakes, 1);

    std::string holder;
    EXPECT_EQ(ClaimChannel(morlenk::kOutHostName, &holder), nullptr) << "claimed while connected";
    connection.Disconnect();
    EXPECT_FALSE(connection.Connected());
    HANDLE marker = ClaimChannel(morlenk::kOutHostName, &holder);
    EXPECT_NE(marker, nullptr) << "the disconnect gave the channel up";
    CloseHandle(marker);
}

// Holds the worker in its first wake-up until let go.
class HeldSteps final : public CaptureSteps {
public:
    void Arming(morlenk::OutChannel&) override {}
    bool Wake(morlenk::OutChannel&) override {
        inside = true;
        while (!letGo)
            Sleep(1);
        return true;
    }
    std::atomic<bool> inside{false}, letGo{false};
};

// A disconnect from inside a delivery leaves the worker to end; the
// connection reads disconnected at once, an order meanwhile does not make it
// connected again, and a connect says the last one is still ending.
TEST(StreamConnection, AWorkerLeftToEndIsNeitherConnectedNorReplaced) {
    HeldSteps steps;
    CaptureConnection connection("test");
    ASSERT_EQ(connection.Connect(steps), ConnectResult::Connected);
    connection.Signal();
    for (int i = 0; i < 5000 && !steps.inside; ++i)
        Sleep(1);
    ASSERT_TRUE(steps.inside.load());
    {
        CaptureConnection::DeliveryScope delivery(connection);
        connection.Disconnect(); // returns at once: the worker waits for this "handler"
        EXPECT_FALSE(connection.Connected());
        connection.Order(WorkerCommand::StopRecording);
        EXPECT_FALSE(connection.Connected()) << "the Quit stands";
        EXPECT_EQ(connection.Connect(steps), ConnectResult::StillEnding);
    }
    steps.letGo = true;
    EXPECT_EQ(connection.Connect(steps), ConnectResult::Connected) << "after the old worker ended";
    connection.Close();
    EXPECT_FALSE(connection.Connected());
}

} // namespace
} // namespace tolvane::streaming
