// The driver list: which drivers load, in which order their devices are
// numbered, what they are sent at load and at exit, and calls back into the
// wave API from inside a driver.
#include "support/process.h"
#include "support/results.h"
#include "wave_fixture.h"

#include <platform/config.h>

#include <gmock/gmock.h>

using testing::ElementsAre;
using testing::HasSubstr;
using wave_test::FakePath;
using wave_test::LogOf;
using wave_test::SetDriverList;

namespace {

// The check does not stop the test: a refused call is reported with its id, and the caller's
// comparison of the name still runs.
std::string OutName(UINT id) {
    WAVEOUTCAPSA caps{};
    EXPECT_MMR(waveOutGetDevCapsA(id, &caps, sizeof caps), MMSYSERR_NOERROR) << id;
    return caps.szPname;
}

std::string InName(UINT id) {
    WAVEINCAPSA caps{};
    EXPECT_MMR(waveInGetDevCapsA(id, &caps, sizeof caps), MMSYSERR_NOERROR) << id;
    return caps.szPname;
}

TEST(WaveDriverList, LoadsInOrderLeavesOutRefusersAndNumbersOneAfterAnother) {
    // Modules named without a folder come from the configured system directory.
    ASSERT_TRUE(platform::config::Set("system.directory", FakePath("")));
    SetDriverList({
        {"wave1", "WaveFakeA.drv"},
        {"wave2", "Missing.drv"},
        {"wave3", "WaveRefuseLoad.drv"},
        {"wave4", "WaveRefuseOpen.drv"},
        {"wave5", "WaveRefuseAttach.drv"},
        {"wave6", FakePath("WaveFakeB.drv")},
        {"wave7", "wavefakea.DRV"},     // loaded already: not a second time
        {"wave9", "WaveNoPrepare.drv"}, // after the first missing number
    });

    // This first wave call loads the drivers, so the list had to be set above. A brings two
    // outputs and one input, B one output and two inputs. Each direction counts on its own: B's
    // first output is number 2, but its first input is number 1.
    ASSERT_EQ(waveOutGetNumDevs(), 3u);
    EXPECT_EQ(OutName(0), "A out 0");
    EXPECT_EQ(OutName(1), "A out 1");
    EXPECT_EQ(OutName(2), "B out 0");
    ASSERT_EQ(waveInGetNumDevs(), 3u);
    EXPECT_EQ(InName(0), "A in 0");
    EXPECT_EQ(InName(1), "B in 0");
    EXPECT_EQ(InName(2), "B in 1");

    // No "mxdMessage DRVM_INIT" is expected, because no mixerN value names these modules.
    const std::string loaded[] = {"DRV_LOAD id=0", "DRV_ENABLE id=0", "DRV_OPEN id=0",
                                  "wodMessage DRVM_INIT", "widMessage DRVM_INIT"};
    // The match is exact, so it also proves that wave7, which differs from wave1 only in case,
    // sent the loaded driver nothing more.
    EXPECT_THAT(LogOf("WaveFakeA.drv"), testing::ElementsAreArray(loaded));
    EXPECT_THAT(LogOf("WaveFakeB.drv"), testing::ElementsAreArray(loaded));
    // The further a driver got, the more is undone. After a refused DRV_LOAD no message follows;
    // after a refused DRV_OPEN come DRV_DISABLE and DRV_FREE but no DRV_CLOSE; a module that
    // refuses to attach gets no driver message. The static destructor runs in all three.
    EXPECT_THAT(LogOf("WaveRefuseLoad.drv"), ElementsAre("DRV_LOAD id=0", "static destructor"));
    EXPECT_THAT(LogOf("WaveRefuseOpen.drv"),
                ElementsAre("DRV_LOAD id=0", "DRV_ENABLE id=0", "DRV_OPEN id=0", "DRV_DISABLE id=0",
                            "DRV_FREE id=0", "static destructor"));
    EXPECT_THAT(LogOf("WaveRefuseAttach.drv"), ElementsAre("attach refused", "static destructor"));
    // LogOf gives no lines when there is no log file, so an empty list means that the module never
    // wrote one.
    EXPECT_THAT(LogOf("WaveNoPrepare.drv"), ElementsAre());
    for (const char* gone : {"WaveRefuseLoad.drv", "WaveRefuseOpen.drv", "WaveRefuseAttach.drv"})
        EXPECT_EQ(GetModuleHandleA(gone), nullptr) << gone;

    std::string notes = test_support::ReadDebugLog();
    EXPECT_THAT(notes, HasSubstr("wave2=\"Missing.drv\" left out"));
    EXPECT_THAT(notes, HasSubstr("wave3=\"WaveRefuseLoad.drv\" left out: DRV_LOAD refused"));
}

TEST(WaveDriverList, AtExitDriversHearGoodbyeBeforeTheirStaticObjectsGo) {
    SetDriverList({{"wave1", FakePath("WaveFakeA.drv")}, {"mixer1", FakePath("WaveFakeA.drv")}});
    // The goodbye messages come at process exit, so the driver runs in a child process and its log
    // is read once that has ended.
    test_support::RunResult run = test_support::Run("wave_client", {});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "2 1 1\n");
    // Listed as wave1 and mixer1, the module is loaded and opened once but initialized for all
    // three entry points. At exit each entry point gets DRVM_EXIT before DRV_CLOSE, and the static
    // destructor must come last, since the driver may still use its static objects while it
    // handles those messages.
    EXPECT_THAT(LogOf("WaveFakeA.drv"),
                ElementsAre("DRV_LOAD id=0", "DRV_ENABLE id=0", "DRV_OPEN id=0",
                            "wodMessage DRVM_INIT", "widMessage DRVM_INIT", "mxdMessage DRVM_INIT",
                            "wodMessage DRVM_EXIT", "widMessage DRVM_EXIT", "mxdMessage DRVM_EXIT",
                            "DRV_CLOSE id=4660", "DRV_DISABLE id=0", "DRV_FREE id=0",
                            "static destructor"));
}

TEST(WaveDriverList, ADriverMayCallTheWaveApiWhileItLoadsAndOpens) {
    SetDriverList({{"wave1", FakePath("WaveFakeA.drv")}, {"wave2", FakePath("WaveReentrant.drv")}});
    // Two devices of A and one of the reentrant driver. A lock held around the driver calls that
    // the same thread could not take again would hang here.
    ASSERT_EQ(waveOutGetNumDevs(), 3u);
    // While it loads, only the drivers before it count.
    EXPECT_THAT(LogOf("WaveReentrant.drv"), testing::Contains("DRV_OPEN sees 2 devices, caps 0"));

    WAVEFORMATEX format = wave_images::Pcm(1, 8000, 16);
    HWAVEOUT wave = nullptr;
    // Number 2 is the reentrant driver's own device, after A's 0 and 1. Loading is over by now, so
    // its calls see all three.
    ASSERT_MMR(waveOutOpen(&wave, 2, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_THAT(LogOf("WaveReentrant.drv"), testing::Contains("WODM_OPEN sees 3 devices, caps 0"));
    EXPECT_MMR(waveOutClose(wave), MMSYSERR_NOERROR);
}

TEST(WaveDriverList, WithoutUsableDriversThereAreNoDevices) {
    SetDriverList({{"wave1", FakePath("WaveRefuseOpen.drv")}, {"mixer1", "Missing.drv"}});
    EXPECT_EQ(waveOutGetNumDevs(), 0u);
    EXPECT_EQ(waveInGetNumDevs(), 0u);
    EXPECT_EQ(mixerGetNumDevs(), 0u);
    WAVEFORMATEX format = wave_images::Pcm(1, 8000, 16);
    HWAVEOUT wave = nullptr;
    // With no devices the mapper answers MMSYSERR_NODRIVER, while a plain number is merely out of
    // range: MMSYSERR_BADDEVICEID.
    EXPECT_MMR(waveOutOpen(&wave, WAVE_MAPPER, &format, 0, 0, 0), MMSYSERR_NODRIVER);
    EXPECT_MMR(waveOutOpen(&wave, 0, &format, 0, 0, 0), MMSYSERR_BADDEVICEID);
    WAVEOUTCAPSW caps{};
    EXPECT_MMR(waveOutGetDevCapsW(WAVE_MAPPER, &caps, sizeof caps), MMSYSERR_NODRIVER);
}

} // namespace
