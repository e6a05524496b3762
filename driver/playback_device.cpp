// "Virtual Device Playback": every stream is a stream on the real card chosen
// for playback, and every buffer the card hands back is copied into the
// exchange area's out channel on its way back to the program.
#include "real_driver.h"
#include "shared_area.h"
#include "virtual_device.h"

#include <morlenk/device_names.h>

namespace morlenk {
namespace {

void FillCaps(DWORD_PTR address) {
    auto& caps = *reinterpret_cast<WAVEOUTCAPSW*>(address);
    // Field by field: whatever else the structure holds stays as it was.
    caps.wMid = MM_MICROSOFT;
    caps.wPid = 15;
    caps.vDriverVersion = 0x0400;
    for (size_t i = 0; i < sizeof kPlaybackDeviceName; ++i) // ASCII: each byte is one unit
        caps.szPname[i] = char16_t(kPlaybackDeviceName[i]);
    caps.dwFormats = 0xDFFF;
    caps.wChannels = 2;
    caps.dwSupport = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME | WAVECAPS_SAMPLEACCURATE;
}

const DeviceSide& Playback();

void ForwardingCallback(HDRVR wave, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2) {
    ProcessState& state = State();
    OutChannel& channel = TheExchangeArea()->out;
    if (message == WOM_DONE) {
        const auto* header = reinterpret_cast<const WAVEHDR*>(p1);
        AddPlayedBuffer(channel, state.outLink, header->lpData, header->dwBufferLength);
    } else if (message == WOM_CLOSE) {
        CloseOutStream(channel, state.outLink);
    }
    PassOn(Playback(), wave, message, instance, p1, p2);
}

bool NoPlaybackDevice(DWORD count) {
    return int16_t(count & 0xFFFF) <= 0;
}

void OpenChannel(const WAVEFORMATEX& format) {
    OpenOutStream(TheExchangeArea()->out, State().outLink, format);
}

const DeviceSide& Playback() {
    static const DeviceSide side{
        .direction = Direction::Playback,
        .name = kPlaybackDeviceName,
        .claimName = kOutStreamName,
        .slots = State().playback,
        .countMessage = WODM_GETNUMDEVS,
        .capsMessage = WODM_GETDEVCAPS,
        .openMessage = WODM_OPEN,
        .closeMessage = WODM_CLOSE,
        .closedNotification = WOM_CLOSE,
        .fillCaps = FillCaps,
        .forward = ForwardWaveOut,
        .forwardingCallback = ForwardingCallback,
        .openChannel = OpenChannel,
        .channelDone = [] {},
        .hasNoDevice = NoPlaybackDevice,
    };
    return side;
}

} // namespace
} // namespace morlenk

PLATFORM_EXPORT DWORD wodMessage(UINT device, UINT message, DWORD_PTR instance, DWORD_PTR p1,
                                 DWORD_PTR p2) {
    return morlenk::VirtualDeviceMessage(morlenk::Playback(), device, message, instance, p1, p2);
}
