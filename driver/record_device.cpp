// "Virtual Device Record": every stream is a stream on the real card chosen
// for recording, and every buffer the card has filled is replaced by, or mixed
// with, the audio of the exchange area's in channel before the program sees it.
#include "host_watch.h"
#include "real_driver.h"
#include "shared_area.h"
#include "virtual_device.h"

#include <morlenk/device_names.h>

#include <algorithm>

namespace morlenk {
namespace {

void FillCaps(DWORD_PTR address) {
    auto& caps = *reinterpret_cast<WAVEINCAPSW*>(address);
    caps.wMid = MM_MICROSOFT;
    caps.wPid = 14;
    caps.vDriverVersion = 0x0400;
    for (size_t i = 0; i < sizeof kRecordDeviceName; ++i) // ASCII: each byte is one unit
        caps.szPname[i] = char16_t(kRecordDeviceName[i]);
    caps.dwFormats = 0x0FFF;
    caps.wChannels = 2;
}

const DeviceSide& Recording();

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
    PassOn(Recording(), wave, message, instance, p1, p2);
}

bool NoRecordingDevice(DWORD count) {
    return count == 0;
}

void OpenChannel(const WAVEFORMATEX& format) {
    OpenInStream(TheExchangeArea()->in, State().inLink, format);
    StartHostWatch(TheExchangeArea()->in, State().inLink);
}

const DeviceSide& Recording() {
    static const DeviceSide side{
        .direction = Direction::Recording,
        .name = kRecordDeviceName,
        .claimName = kInStreamName,
        .slots = State().recording,
        .countMessage = WIDM_GETNUMDEVS,
        .capsMessage = WIDM_GETDEVCAPS,
        .openMessage = WIDM_OPEN,
        .closeMessage = WIDM_CLOSE,
        .closedNotification = WIM_CLOSE,
        .fillCaps = FillCaps,
        .forward = ForwardWaveIn,
        .forwardingCallback = ForwardingCallback,
        .openChannel = OpenChannel,
        .channelDone = StopHostWatch,
        .hasNoDevice = NoRecordingDevice,
    };
    return side;
}

} // namespace
} // namespace morlenk

PLATFORM_EXPORT DWORD widMessage(UINT device, UINT message, DWORD_PTR instance, DWORD_PTR p1,
                                 DWORD_PTR p2) {
    return morlenk::VirtualDeviceMessage(morlenk::Recording(), device, message, instance, p1, p2);
}
