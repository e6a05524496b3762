/*
 * Checks a buffer header's size and flags before its stream's driver sees it, and answers the
 * cases that need no driver. WHDR_PREPARED links the three calls: PrepareHeader must leave it set
 * for QueueHeader to accept the buffer, and UnprepareHeader must leave it cleared.
 */
#include "winmm/wave_headers.h"

#include "winmm/wave_messages.h"

namespace platform::winmm {
namespace {

bool ValidHeader(const WAVEHDR* header, UINT size) {
    return header && size >= sizeof(WAVEHDR);
}

DWORD_PTR Address(WAVEHDR* header) {
    return reinterpret_cast<DWORD_PTR>(header);
}

} // namespace

MMRESULT PrepareHeader(const Stream& stream, WAVEHDR* header, UINT size) {
    if (!ValidHeader(header, size))
        return MMSYSERR_INVALPARAM;
    // Preparing twice succeeds without a second message to the driver.
    if (header->dwFlags & WHDR_PREPARED)
        return MMSYSERR_NOERROR;
    MMRESULT result = stream.Message(MessagesOf(stream.role).prepare, Address(header), size);
    // A driver that needs no preparing leaves the mark to the API.
    if (result == MMSYSERR_NOTSUPPORTED) {
        header->dwFlags |= WHDR_PREPARED;
        result = MMSYSERR_NOERROR;
    }
    return result;
}

MMRESULT UnprepareHeader(const Stream& stream, WAVEHDR* header, UINT size) {
    if (!ValidHeader(header, size))
        return MMSYSERR_INVALPARAM;
    if (!(header->dwFlags & WHDR_PREPARED))
        return MMSYSERR_NOERROR;
    // The driver still holds a queued buffer, so it must finish or be reset before the header can
    // be unprepared.
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    MMRESULT result = stream.Message(MessagesOf(stream.role).unprepare, Address(header), size);
    // Mirrors PrepareHeader: the driver keeps no preparation of its own, so the mark is cleared
    // here. Any other answer leaves the flags as the driver set them.
    if (result == MMSYSERR_NOTSUPPORTED) {
        header->dwFlags &= ~WHDR_PREPARED;
        result = MMSYSERR_NOERROR;
    }
    return result;
}

MMRESULT QueueHeader(const Stream& stream, WAVEHDR* header, UINT size) {
    if (!ValidHeader(header, size))
        return MMSYSERR_INVALPARAM;
    if (!(header->dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    return stream.Message(MessagesOf(stream.role).queue, Address(header), size);
}

} // namespace platform::winmm
