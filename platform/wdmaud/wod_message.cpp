// wodMessage: the playback devices and their streams.
#include "wdmaud/card_backend.h"
#include "wdmaud/devices.h"
#include "wdmaud/instance_table.h"
#include "wdmaud/message_handlers.h"
#include "wdmaud/open_request.h"
#include "wdmaud/playback_stream.h"

#include <platform/trace.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace wdmaud {
namespace {

using platform::cards::Card;

// Never destroyed: the card threads of streams left open run until the process ends.
InstanceTable<PlaybackStream>& Streams() {
    static auto* streams = new InstanceTable<PlaybackStream>;
    return *streams;
}

// The volume of each card's playback device in this process: low word left,
// high word right. Cards start at full volume. Played bytes reach the sink
// unscaled, so a sink holds what the program played.
class Volumes {
public:
    DWORD Get(const std::string& cardId) {
        std::lock_guard lock(mutex_);
        auto found = volumes_.find(cardId);
        // A lookup with find adds no entry, so a card whose volume was never set reads as 0xFFFF
        // on both sides.
        return found == volumes_.end() ? 0xFFFFFFFF : found->second;
    }
    // Stores the word as given: 0x8000FFFF means full volume on the left and about half on the
    // right.
    void Set(const std::string& cardId, DWORD volume) {
        std::lock_guard lock(mutex_);
        volumes_[cardId] = volume;
    }

private:
    std::mutex mutex_; // guards volumes_
    std::map<std::string, DWORD> volumes_;
};

// One table for the process, keyed by card and not by stream, so streams on the same card share a
// volume and it outlasts them.
Volumes& TheVolumes() {
    static Volumes volumes;
    return volumes;
}

MMRESULT GetCaps(UINT device, DWORD_PTR p1, DWORD_PTR p2) {
    if (!p1)
        return MMSYSERR_INVALPARAM;
    Card card;
    if (MMRESULT result = FindDevice(Direction::Playback, nullptr, device, &card))
        return result;
    WAVEOUTCAPSW caps{};
    FillWaveCaps(card, &caps);
    // Assigned after FillWaveCaps so that these flags are the ones reported. The recording
    // structure has no such field.
    caps.dwSupport = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME | WAVECAPS_SAMPLEACCURATE;
    // A p2 smaller than the structure cuts the copy short, and a p2 of 0 copies nothing.
    std::memcpy(reinterpret_cast<void*>(p1), &caps, std::min<DWORD_PTR>(p2, sizeof caps));
    return MMSYSERR_NOERROR;
}

MMRESULT Open(UINT device, DWORD_PTR user, DWORD_PTR p1, DWORD_PTR p2) {
    OpenRequest request;
    if (MMRESULT result = ReadOpen(Direction::Playback, device, user, p1, p2, &request))
        return result;
    const CardBackend* backend = FindBackend(request.card.backend);
    // With a query nothing is opened and no instance is stored; the result alone tells the program
    // whether the format would do.
    if (request.query)
        return backend && backend->queryPlayback
                   ? backend->queryPlayback(request.card, request.format)
                   : MMSYSERR_NOERROR;
    if (!backend)
        return MMSYSERR_NODRIVER;
    std::unique_ptr<CardPlayback> card;
    if (MMRESULT result = backend->openPlayback(request.card, request.format, &card))
        return result;
    // The stream takes over the opened card. It also keeps the card's id, through which VolumeCard
    // finds the volume that belongs to a stream.
    auto stream = std::make_shared<PlaybackStream>(request.client, request.format, request.card.id,
                                                   std::move(card));
    // Started here and not in the constructor, because the thread holds a shared_ptr to the
    // stream, which exists only after make_shared.
    WaveStream::StartCardThread(stream);
    *request.instance = Streams().Add(stream);
    // On the opening thread, and last, when the instance is already stored for the program.
    stream->NotifyOpen();
    return MMSYSERR_NOERROR;
}

// The card whose volume a message means: the stream's when it comes with one,
// otherwise device `device` over all cards.
MMRESULT VolumeCard(UINT device, DWORD_PTR user, std::string* cardId) {
    // A nonzero `user` that matches no open stream is an error; it does not fall back to `device`.
    if (user) {
        std::shared_ptr<PlaybackStream> stream = Streams().Find(user);
        if (!stream)
            return MMSYSERR_INVALHANDLE;
        *cardId = stream->CardId();
        return MMSYSERR_NOERROR;
    }
    Card card;
    if (MMRESULT result = FindDevice(Direction::Playback, nullptr, device, &card))
        return result;
    *cardId = card.id;
    return MMSYSERR_NOERROR;
}

MMRESULT Volume(UINT device, UINT message, DWORD_PTR user, DWORD_PTR p1) {
    // Only reading needs a pointer. When setting, p1 is the volume itself, and 0 is a valid value
    // that means silence.
    if (message == WODM_GETVOLUME && !p1)
        return MMSYSERR_INVALPARAM;
    std::string cardId;
    if (MMRESULT result = VolumeCard(device, user, &cardId))
        return result;
    if (message == WODM_GETVOLUME)
        *reinterpret_cast<DWORD*>(p1) = TheVolumes().Get(cardId);
    else
        TheVolumes().Set(cardId, DWORD(p1));
    return MMSYSERR_NOERROR;
}

MMRESULT StreamMessage(UINT message, DWORD_PTR user, DWORD_PTR p1, DWORD_PTR p2) {
    // Holding a reference lets a message finish on a stream that another thread is closing; a
    // message that comes after the removal gets MMSYSERR_INVALHANDLE.
    std::shared_ptr<PlaybackStream> stream = Streams().Find(user);
    if (!stream)
        return MMSYSERR_INVALHANDLE;
    auto* header = reinterpret_cast<WAVEHDR*>(p1);
    switch (message) {
    case WODM_CLOSE: {
        MMRESULT result = stream->Close();
        // Removed only after a successful close, since a stream with headers still queued stays
        // open and must still be found. The table's reference goes here, while the local one lasts
        // until the return.
        if (result == MMSYSERR_NOERROR)
            Streams().Remove(user);
        return result;
    }
    case WODM_PREPARE:
        return stream->Prepare(header, p2);
    case WODM_UNPREPARE:
        return stream->Unprepare(header, p2);
    case WODM_WRITE:
        return stream->Write(header, p2);
    case WODM_PAUSE:
        return stream->Pause();
    case WODM_RESTART:
        return stream->Restart();
    case WODM_RESET:
        return stream->Reset();
    case WODM_BREAKLOOP:
        return stream->BreakLoop();
    // Reached for WODM_GETPOS alone, as WaveOutMessage lists each message it passes on. A message
    // added there needs its own case here, or it would be answered as a position request.
    default: // WODM_GETPOS
        return stream->Position(reinterpret_cast<MMTIME*>(p1), p2);
    }
}

} // namespace

DWORD WaveOutMessage(UINT device, UINT message, DWORD_PTR user, DWORD_PTR p1, DWORD_PTR p2) {
    // Answered before any device or stream is looked up, so these succeed whatever the other
    // arguments are.
    if (IsLifecycleMessage(message))
        return MMSYSERR_NOERROR;
    switch (message) {
    case WODM_GETNUMDEVS:
        return DWORD(DevicesOf(Direction::Playback, reinterpret_cast<const WCHAR*>(p1)).size());
    case WODM_GETDEVCAPS:
        return GetCaps(device, p1, p2);
    case WODM_OPEN:
        return Open(device, user, p1, p2);
    // Kept apart from StreamMessage because a volume message may come without a stream, with
    // `user` 0 and only a device number.
    case WODM_GETVOLUME:
    case WODM_SETVOLUME:
        return Volume(device, message, user, p1);
    case WODM_CLOSE:
    case WODM_PREPARE:
    case WODM_UNPREPARE:
    case WODM_WRITE:
    case WODM_PAUSE:
    case WODM_RESTART:
    case WODM_RESET:
    case WODM_BREAKLOOP:
    case WODM_GETPOS:
        return StreamMessage(message, user, p1, p2);
    default:
        PLATFORM_FIXME(wdmaud, "wodMessage message %u is not supported", message);
        return MMSYSERR_NOTSUPPORTED;
    }
}

} // namespace wdmaud
