// wdmaud.drv's mixers: one per active card, without lines, each message with
// an answer of its own so that forwarding can be checked against it.
#include "wdmaud_fixture.h"

#include "support/results.h"

#include <gtest/gtest.h>

namespace {

using namespace wdmaud_test;

TEST(WdmaudMixer, OneMixerPerActiveCard) {
    AddCard({.friendlyName = "Both", .play = true, .record = true});
    AddCard({.friendlyName = "Gone", .play = true, .active = false});
    AddCard({.friendlyName = "Record only", .record = true});
    DRIVERMESSAGEPROC mxd = TheDriver().mxd;
    EXPECT_EQ(mxd(0, MXDM_GETNUMDEVS, 0, 0, 0), 2u);

    MIXERCAPSW caps{};
    auto c = reinterpret_cast<DWORD_PTR>(&caps);
    ASSERT_MMR(mxd(1, MXDM_GETDEVCAPS, 0, c, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(Narrow(caps.szPname), "Record only");
    EXPECT_EQ(caps.cDestinations, 0u);
    EXPECT_MMR(mxd(2, MXDM_GETDEVCAPS, 0, c, sizeof caps), MMSYSERR_BADDEVICEID);
    EXPECT_MMR(mxd(0, MXDM_GETDEVCAPS, 0, 0, sizeof caps), MMSYSERR_INVALPARAM);

    DWORD_PTR instance = 0;
    int description = 0; // its contents are not read
    auto user = reinterpret_cast<DWORD_PTR>(&instance);
    auto desc = reinterpret_cast<DWORD_PTR>(&description);
    EXPECT_MMR(mxd(2, MXDM_OPEN, user, desc, 0), MMSYSERR_BADDEVICEID);
    EXPECT_MMR(mxd(0, MXDM_OPEN, 0, desc, 0), MMSYSERR_INVALPARAM);
    EXPECT_MMR(mxd(0, MXDM_OPEN, user, 0, 0), MMSYSERR_INVALPARAM);
    ASSERT_MMR(mxd(1, MXDM_OPEN, user, desc, 0), MMSYSERR_NOERROR);
    EXPECT_NE(instance, 0u);

    struct Case {
        UINT message;
        DWORD answer;
    } cases[] = {
        {MXDM_GETLINEINFO, MIXERR_INVALLINE},
        {MXDM_GETLINECONTROLS, MIXERR_INVALLINE},
        {MXDM_GETCONTROLDETAILS, MIXERR_INVALCONTROL},
        {MXDM_SETCONTROLDETAILS, MIXERR_INVALCONTROL},
        {DRVM_INIT, MMSYSERR_NOERROR},
        {0x2000, MMSYSERR_NOTSUPPORTED},
    };
    for (const Case& m : cases)
        EXPECT_EQ(mxd(0, m.message, instance, c, 0), m.answer) << m.message;

    EXPECT_MMR(mxd(0, MXDM_CLOSE, instance, 0, 0), MMSYSERR_NOERROR);
    EXPECT_MMR(mxd(0, MXDM_CLOSE, instance, 0, 0), MMSYSERR_INVALHANDLE);
}

} // namespace
