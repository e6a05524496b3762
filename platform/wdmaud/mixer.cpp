// mxdMessage: one mixer per active card, with no lines of its own, so that a
// driver forwarding mixer messages has real answers to pass on.
#include "wdmaud/devices.h"
#include "wdmaud/instance_table.h"
#include "wdmaud/message_handlers.h"

#include <platform/trace.h>

#include <algorithm>
#include <cstring>

namespace wdmaud {
namespace {

using platform::cards::Card;

// Carries no state: an open mixer needs only an entry in the table for its value to name.
struct MixerInstance {};

// Created on first use and never deleted, so no destructor takes the table away while the process
// exits.
InstanceTable<MixerInstance>& Mixers() {
    static auto* mixers = new InstanceTable<MixerInstance>;
    return *mixers;
}

MMRESULT GetCaps(UINT device, DWORD_PTR p1, DWORD_PTR p2) {
    if (!p1)
        return MMSYSERR_INVALPARAM;
    std::vector<Card> cards = ActiveCards();
    if (device >= cards.size())
        return MMSYSERR_BADDEVICEID;
    // Zeroed first, so the fields not set below, the destination count among them, read as 0.
    MIXERCAPSW caps{};
    caps.vDriverVersion = 0x0100;
    CapsName(cards[device].friendlyName, caps.szPname);
    // p2 is the size of the caller's record. Copying the smaller of the two sizes keeps a shorter
    // record from being overrun: with p2 = 20 only the first 20 bytes are written.
    std::memcpy(reinterpret_cast<void*>(p1), &caps, std::min<DWORD_PTR>(p2, sizeof caps));
    return MMSYSERR_NOERROR;
}

// All checks come before Add, so a refused open leaves no entry behind and writes nothing to the
// instance address.
MMRESULT Open(UINT device, DWORD_PTR user, DWORD_PTR p1) {
    if (!user || !p1)
        return MMSYSERR_INVALPARAM;
    if (device >= ActiveCards().size())
        return MMSYSERR_BADDEVICEID;
    *reinterpret_cast<DWORD_PTR*>(user) = Mixers().Add(std::make_shared<MixerInstance>());
    return MMSYSERR_NOERROR;
}

} // namespace

DWORD MixerMessage(UINT device, UINT message, DWORD_PTR user, DWORD_PTR p1, DWORD_PTR p2) {
    if (IsLifecycleMessage(message))
        return MMSYSERR_NOERROR;
    switch (message) {
    case MXDM_GETNUMDEVS:
        return DWORD(ActiveCards().size());
    case MXDM_GETDEVCAPS:
        return GetCaps(device, p1, p2);
    case MXDM_OPEN:
        return Open(device, user, p1);
    case MXDM_CLOSE:
        // Removing is also the validity check: a second close with the same value finds nothing
        // and gets INVALHANDLE.
        return Mixers().Remove(user) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
    case MXDM_GETLINEINFO:
    case MXDM_GETLINECONTROLS:
        // With no lines to describe, these queries get the same answer whatever the device or
        // parameters.
        return MIXERR_INVALLINE;
    case MXDM_GETCONTROLDETAILS:
    case MXDM_SETCONTROLDETAILS:
        return MIXERR_INVALCONTROL;
    default:
        PLATFORM_FIXME(wdmaud, "mxdMessage message %u is not supported", message);
        return MMSYSERR_NOTSUPPORTED;
    }
}

} // namespace wdmaud
