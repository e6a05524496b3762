// "Virtual Device Playback": every stream is a stream on the real card chosen
// for playback, and every buffer the card hands back is copied into the
// exchange area's out channel on its way back to the program.
#include "device_open.h"
#include "fault_guard.h"
#include "real_driver.h"
#include "shared_area.h"

namespace morlenk {
namespace {

void FillCaps(WAVEOUTCAPSW& caps) {
    // Field by field: whatever else the structure holds stays as it was.
    caps.wMid = MM_MICROSOFT;
    caps.wPid = 15;
    caps.vDriverVersion = 0x0400;
    const char16_t name[] = u"Virtual Device Playback";
    for (size_t i = 0; i < sizeof name / sizeof name[0]; ++i)
        caps.szPname[i] = name[i];
    caps.dwFormats = 0xDFFF;
    caps.wChannels = 2;
    caps.dwSupport = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME | WAVECAPS_SAMPLEACCURATE;
}

void ForwardingCallback(HDRVR wave, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2) {
    ProcessState& state = State();
    OutChannel& channel = TheExchangeArea()->out;
    if (message == WOM_DONE) {
        const auto* header = reinterpret_cast<const WAVEHDR*>(p1);
        AddPlayedBuffer(channel, state.outLink, header->lpData, header->dwBufferLength);
    } else if (message == WOM_CLOSE) {
        CloseOutStream(channel, state.outLink);
    }
    PassOn(state.playback, wave, message, instance, p1, p2);
    if (message == WOM_CLOSE)
        state.playback.streamOpen = false;
}

bool NoPlaybackDevice(DWORD count) {
    return int16_t(count & 0xFFFF) <= 0;
}

void OpenChannel(const WAVEFORMATEX& format) {
    OpenOutStream(TheExchangeArea()->out, State().outLink, format);
}

const DeviceSide& Playback() {
    static const DeviceSide side{Direction::Playback, State().playback, WODM_GETNUMDEVS,
                                 WODM_OPEN,           ForwardWaveOut,   ForwardingCallback,
                                 OpenChannel,         NoPlaybackDevice};
    return side;
}

DWORD Handle(UINT device, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2) {
    switch (message) {
    case WODM_GETNUMDEVS:
        return 1;
    case WODM_GETDEVCAPS:
        if (!p1)
            return MMSYSERR_INVALPARAM;
        FillCaps(*reinterpret_cast<WAVEOUTCAPSW*>(p1));
        return MMSYSERR_NOERROR;
    case WODM_OPEN:
        return OpenVirtualDevice(Playback(), device, instance, reinterpret_cast<WAVEOPENDESC*>(p1),
                                 DWORD(p2));
    case WODM_CLOSE:
        return CloseVirtualDevice(Playback(), device, instance, p1, p2);
    default:
        return ForwardWaveOut(device, message, instance, p1, p2);
    }
}

} // namespace
} // namespace morlenk

PLATFORM_EXPORT DWORD wodMessage(UINT device, UINT message, DWORD_PTR instance, DWORD_PTR p1,
                                 DWORD_PTR p2) {
    volatile DWORD result = MMSYSERR_ERROR; // what a message cut short by a fault answers
    morlenk::RunGuarded([&] { result = morlenk::Handle(device, message, instance, p1, p2); });
    return result;
}
