// "Virtual Device Record": every stream is a stream on the real card chosen
// for recording, and every buffer the card has filled is replaced by, or mixed
// with, the audio of the exchange area's in channel before the program sees it.
#include "device_open.h"
#include "fault_guard.h"
#include "real_driver.h"
#include "shared_area.h"

#include <algorithm>

namespace morlenk {
namespace {

void FillCaps(WAVEINCAPSW& caps) {
    caps.wMid = MM_MICROSOFT;
    caps.wPid = 14;
    caps.vDriverVersion = 0x0400;
    const char16_t name[] = u"Virtual Device Record";
    for (size_t i = 0; i < sizeof name / sizeof name[0]; ++i)
        caps.szPname[i] = name[i];
    caps.dwFormats = 0x0FFF;
    caps.wChannels = 2;
}

void ForwardingCallback(HDRVR wave, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2) {
    ProcessState& state = State();
    InChannel& channel = TheExchangeArea()->in;
    if (message == WIM_DATA) {
        auto* header = reinterpret_cast<WAVEHDR*>(p1);
        // The count never reaches past the buffer, whatever the card said.
        uint32_t count = std::min(header->dwBytesRecorded, header->dwBufferLength);
        TakeRecordedData(channel, state.inLink, reinterpret_cast<uint8_t*>(header->lpData), count);
        header->dwBytesRecorded = count;
    } else if (message == WIM_CLOSE) {
        CloseInStream(channel, state.inLink);
    }
    PassOn(state.recording, wave, message, instance, p1, p2);
    if (message == WIM_CLOSE)
        state.recording.streamOpen = false;
}

bool NoRecordingDevice(DWORD count) {
    return count == 0;
}

void OpenChannel(const WAVEFORMATEX& format) {
    OpenInStream(TheExchangeArea()->in, State().inLink, format);
}

const DeviceSide& Recording() {
    static const DeviceSide side{
        Direction::Recording, State().recording,  WIDM_GETNUMDEVS, WIDM_OPEN,
        ForwardWaveIn,        ForwardingCallback, OpenChannel,     NoRecordingDevice};
    return side;
}

DWORD Handle(UINT device, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2) {
    switch (message) {
    case WIDM_GETNUMDEVS:
        return 1;
    case WIDM_GETDEVCAPS:
        if (!p1)
            return MMSYSERR_INVALPARAM;
        FillCaps(*reinterpret_cast<WAVEINCAPSW*>(p1));
        return MMSYSERR_NOERROR;
    case WIDM_OPEN:
        return OpenVirtualDevice(Recording(), device, instance, reinterpret_cast<WAVEOPENDESC*>(p1),
                                 DWORD(p2));
    case WIDM_CLOSE:
        return CloseVirtualDevice(Recording(), device, instance, p1, p2);
    default:
        return ForwardWaveIn(device, message, instance, p1, p2);
    }
}

} // namespace
} // namespace morlenk

PLATFORM_EXPORT DWORD widMessage(UINT device, UINT message, DWORD_PTR instance, DWORD_PTR p1,
                                 DWORD_PTR p2) {
    volatile DWORD result = MMSYSERR_ERROR; // what a message cut short by a fault answers
    morlenk::RunGuarded([&] { result = morlenk::Handle(device, message, instance, p1, p2); });
    return result;
}
