// The mixer entry: mixer drivers of the list, their numbering, and a program's
// way to a driver's mxdMessage with the stream's value.
#include "wave_fixture.h"

#include "support/results.h"

#include <gmock/gmock.h>

using wave_test::Fake;
using wave_test::FakePath;
using wave_test::LogOf;
using wave_test::SetDriverList;

namespace {

// Takes a mixer number or an open HMIXER cast to an integer, as mixerGetDevCapsA accepts both. The
// destination count is checked too, so an answer that left the structure unfilled shows up here.
std::string MixerName(UINT_PTR id) {
    MIXERCAPSA caps{};
    EXPECT_MMR(mixerGetDevCapsA(id, &caps, sizeof caps), MMSYSERR_NOERROR) << id;
    EXPECT_EQ(caps.cDestinations, 3u);
    return caps.szPname;
}

TEST(WaveMixer, MixerDriversAreNumberedAndReachedThroughTheirHandles) {
    // wave1 and mixer1 name one module and share one load. The numbers run through the list in
    // order: mixer1 gives mixer 0, mixer2 gives 1 and 2, and mixer3 adds none.
    SetDriverList({{"wave1", FakePath("WaveFakeA.drv")},
                   {"mixer1", FakePath("WaveFakeA.drv")},
                   {"mixer2", FakePath("WaveFakeMixer.drv")},
                   {"mixer3", FakePath("WaveFakeB.drv")}}); // no mixer entry point
    ASSERT_EQ(mixerGetNumDevs(), 3u);
    EXPECT_EQ(MixerName(0), "A mixer 0");
    EXPECT_EQ(MixerName(1), "M mixer 0");
    EXPECT_EQ(MixerName(2), "M mixer 1");
    EXPECT_THAT(LogOf("WaveFakeA.drv"),
                testing::ElementsAre("DRV_LOAD id=0", "DRV_ENABLE id=0", "DRV_OPEN id=0",
                                     "wodMessage DRVM_INIT", "widMessage DRVM_INIT",
                                     "mxdMessage DRVM_INIT"))
        << "a wave driver listed as a mixer driver too is loaded once";

    HMIXER mixer = nullptr;
    ASSERT_MMR(mixerOpen(&mixer, 2, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    Fake fake("WaveFakeMixer.drv");
    // Number 2 of the whole list is device 1 of its own driver. The value stored at this open has
    // to return as the user value of later messages.
    wave_test::FakeCallRecord open = fake.LastOf(MXDM_OPEN);
    EXPECT_EQ(open.device, 1u);
    EXPECT_EQ(MixerName(UINT_PTR(mixer)), "M mixer 1");

    // The expected results combine both parameters: 0xF0 and 0x0F give 0xFF, and below 1 and 2
    // give 3.
    EXPECT_EQ(mixerMessage(mixer, DRV_USER + 5, 0xF0, 0x0F), 0xFFu);
    EXPECT_EQ(fake.Last().message, DRV_USER + 5);
    EXPECT_EQ(fake.Last().user, open.stored);
    EXPECT_EQ(fake.Last().device, 1u);
    // A number has no open stream behind it, so the driver gets 0 for the user value.
    EXPECT_EQ(mixerMessage(reinterpret_cast<HMIXER>(1), DRV_USER, 1, 2), 3u) << "a mixer number";
    EXPECT_EQ(fake.Last().user, 0u);
    EXPECT_MMR(mixerMessage(mixer, MXDM_CLOSE, 0, 0), MMSYSERR_INVALPARAM)
        << "standard messages have calls of their own";

    ASSERT_MMR(mixerClose(mixer), MMSYSERR_NOERROR);
    EXPECT_EQ(fake.Last().message, MXDM_CLOSE);
    EXPECT_EQ(fake.Last().user, open.stored);
    EXPECT_MMR(mixerClose(mixer), MMSYSERR_INVALHANDLE);
    EXPECT_MMR(mixerMessage(mixer, DRV_USER, 0, 0), MMSYSERR_INVALHANDLE);

    EXPECT_MMR(mixerOpen(&mixer, 3, 0, 0, 0), MMSYSERR_BADDEVICEID);
    // The variable still held the closed handle, so null here was written by the failing open.
    EXPECT_EQ(mixer, nullptr);
    EXPECT_MMR(mixerOpen(&mixer, 0, 0, 0, CALLBACK_EVENT), MMSYSERR_INVALFLAG);
    EXPECT_MMR(mixerOpen(&mixer, 0, 0, 0, 0x10000000), MMSYSERR_INVALFLAG) << "only mixer numbers";
    EXPECT_MMR(mixerOpen(&mixer, 0, 0, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM);
    EXPECT_MMR(mixerOpen(nullptr, 0, 0, 0, 0), MMSYSERR_INVALPARAM);
    MIXERCAPSW caps{};
    EXPECT_MMR(mixerGetDevCapsW(3, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
    EXPECT_MMR(mixerGetDevCapsW(WAVE_MAPPER, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
}

} // namespace
