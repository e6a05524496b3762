// widMessage: the recording devices and their streams.
#include "wdmaud/capture_stream.h"
#include "wdmaud/card_backend.h"
#include "wdmaud/devices.h"
#include "wdmaud/instance_table.h"
#include "wdmaud/message_handlers.h"
#include "wdmaud/open_request.h"

#include <platform/trace.h>

#include <algorithm>
#include <cstring>

namespace wdmaud {
namespace {

using platform::cards::Card;

// Never destroyed: the card threads of streams left open run until the process ends.
InstanceTable<CaptureStream>& Streams() {
    static auto* streams = new InstanceTable<CaptureStream>;
    return *streams;
}

MMRESULT GetCaps(UINT device, DWORD_PTR p1, DWORD_PTR p2) {
    if (!p1)
        return MMSYSERR_INVALPARAM;
    Card card;
    // The null filter makes `device` an index over all cards.
    if (MMRESULT result = FindDevice(Direction::Capture, nullptr, device, &card))
        return result;
    WAVEINCAPSW caps{};
    FillWaveCaps(card, &caps);
    // Copies no more than p2 bytes, so a caller with a shorter structure gets its leading part.
    std::memcpy(reinterpret_cast<void*>(p1), &caps, std::min<DWORD_PTR>(p2, sizeof caps));
    return MMSYSERR_NOERROR;
}

MMRESULT Open(UINT device, DWORD_PTR user, DWORD_PTR p1, DWORD_PTR p2) {
    OpenRequest request;
    if (MMRESULT result = ReadOpen(Direction::Capture, device, user, p1, p2, &request))
        return result;
    const CardBackend* backend = FindBackend(request.card.backend);
    // A query ends here without opening a card. The back end's queryCapture decides if it has one;
    // otherwise the checks ReadOpen has passed are enough.
    if (request.query)
        return backend && backend->queryCapture
                   ? backend->queryCapture(request.card, request.format)
                   : MMSYSERR_NOERROR;
    if (!backend)
        return MMSYSERR_NODRIVER;
    std::unique_ptr<CardCapture> card;
    if (MMRESULT result = backend->openCapture(request.card, request.format, &card))
        return result;
    auto stream = std::make_shared<CaptureStream>(request.client, request.format, std::move(card));
    // Run calls virtual methods, so the thread starts only once the CaptureStream is fully
    // constructed.
    WaveStream::StartCardThread(stream);
    *request.instance = Streams().Add(stream);
    // Sent after the instance is stored and the card thread is started, so the program hears of
    // the open only when both are in place.
    stream->NotifyOpen();
    return MMSYSERR_NOERROR;
}

MMRESULT StreamMessage(UINT message, DWORD_PTR user, DWORD_PTR p1, DWORD_PTR p2) {
    // This reference keeps the stream alive through the call, even if another thread closes it and
    // removes it from the table meanwhile.
    std::shared_ptr<CaptureStream> stream = Streams().Find(user);
    if (!stream)
        return MMSYSERR_INVALHANDLE;
    auto* header = reinterpret_cast<WAVEHDR*>(p1);
    switch (message) {
    case WIDM_CLOSE: {
        MMRESULT result = stream->Close();
        // A close refused with WAVERR_STILLPLAYING must leave the stream in the table, so the
        // program can reset it and close again.
        if (result == MMSYSERR_NOERROR)
            Streams().Remove(user);
        return result;
    }
    case WIDM_PREPARE:
        return stream->Prepare(header, p2);
    case WIDM_UNPREPARE:
        return stream->Unprepare(header, p2);
    case WIDM_ADDBUFFER:
        return stream->AddBuffer(header, p2);
    case WIDM_START:
        return stream->Start();
    case WIDM_STOP:
        return stream->Stop();
    case WIDM_RESET:
        return stream->Reset();
    // WaveInMessage passes on a fixed set of messages, and this is the one without a case above.
    // Here p1 is an MMTIME, not a header.
    default: // WIDM_GETPOS
        return stream->Position(reinterpret_cast<MMTIME*>(p1), p2);
    }
}

} // namespace

// Count, capabilities and open are handled without an existing stream; for the messages passed to
// StreamMessage, `user` is the key of an open one.
DWORD WaveInMessage(UINT device, UINT message, DWORD_PTR user, DWORD_PTR p1, DWORD_PTR p2) {
    if (IsLifecycleMessage(message))
        return MMSYSERR_NOERROR;
    switch (message) {
    case WIDM_GETNUMDEVS:
        return DWORD(DevicesOf(Direction::Capture, reinterpret_cast<const WCHAR*>(p1)).size());
    case WIDM_GETDEVCAPS:
        return GetCaps(device, p1, p2);
    case WIDM_OPEN:
        return Open(device, user, p1, p2);
    case WIDM_CLOSE:
    case WIDM_PREPARE:
    case WIDM_UNPREPARE:
    case WIDM_ADDBUFFER:
    case WIDM_START:
    case WIDM_STOP:
    case WIDM_RESET:
    case WIDM_GETPOS:
        return StreamMessage(message, user, p1, p2);
    default:
        PLATFORM_FIXME(wdmaud, "widMessage message %u is not supported", message);
        return MMSYSERR_NOTSUPPORTED;
    }
}

} // namespace wdmaud
