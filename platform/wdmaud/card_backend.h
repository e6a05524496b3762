// The seam between the driver's front (messages, argument checks, streams)
// and the back ends that move a stream's audio through a card.
//
// What the front guarantees a back end: the format is PCM, 8 or 16 bits,
// 1 or 2 channels, 8,000 to 192,000 Hz, with consistent block alignment and
// byte rate; periods are never empty, nor longer than what ChoosePeriod
// answered last (a quarter second at most); ChoosePeriod, Play, AwaitPlayed
// and Record of one stream are called from one thread (the stream's card
// thread) and never at the same time as each other; ChoosePeriod comes only
// after a Stop or Pause (or before the first transfer), Stop only while none
// of them waits; Interrupt and Unplayed may come from any thread at any time. What a back end must
// still check itself: its own settings in the card's inventory entry.
#pragma once

#include <cards/card_inventory.h>
#include <platform/mmsystem.h>

#include <memory>
#include <string_view>

namespace wdmaud {

// What the open streams of both directions offer.
class CardStream {
public:
    virtual ~CardStream() = default;
    // Before a new schedule: the program's buffers hold about `wanted` bytes
    // (whole blocks, at least `fixed`, the front's 10 ms). A back end that
    // can sets the card up for periods of about that size, never longer, and
    // answers the period the stream moves from now on; one that keeps
    // periods of its own answers `fixed`.
    virtual DWORD ChoosePeriod(DWORD wanted, DWORD fixed) {
        (void)wanted;
        return fixed;
    }
    // The card ran dry or was reset (recording: stopped): it drops what it
    // holds, and the next transfer starts a new schedule.
    virtual void Stop() = 0;
    // Makes the transfer that waits now (or the next one) return false.
    virtual void Interrupt() = 0;
};

// One open playback stream on a card.
class CardPlayback : public CardStream {
public:
    // Plays one period, returning once the card has taken it. A card with a
    // buffer of its own takes periods ahead of playing them (see Unplayed).
    // False when Interrupt cut the wait short: then none of it was taken.
    virtual bool Play(const BYTE* data, DWORD size) = 0;
    // Bytes taken but not played yet; a card that plays what it takes has none.
    virtual DWORD Unplayed() const { return 0; }
    // Under the stream's lock, on the card thread, after a Play that returned
    // true, as the stream counts the period taken: Unplayed counts it from
    // now on, not before, so that taken less unplayed never reads short.
    virtual void Taken() {}
    // Waits until the card has played more of what it took (at most about a
    // period). False when Interrupt cut the wait short.
    virtual bool AwaitPlayed() { return true; }
    // The stream was paused: a card that can keeps what it has not played
    // for the next Play or AwaitPlayed, which go on from there.
    virtual void Pause() { Stop(); }
    // Whether the card can no longer take what is played (its sink failed);
    // the stream then refuses further buffers. Asked from any thread.
    virtual bool Broken() const { return false; }
};

// One open recording stream on a card.
class CardCapture : public CardStream {
public:
    // Records one period into data, returning once the card has recorded it.
    // False when Interrupt cut the wait short: then nothing was recorded.
    virtual bool Record(BYTE* data, DWORD size) = 0;
};

// A kind of card, named by the "Backend" value of the inventory.
struct CardBackend {
    using OpenPlayback = MMRESULT (*)(const platform::cards::Card& card, const WAVEFORMATEX& format,
                                      std::unique_ptr<CardPlayback>* stream);
    using OpenCapture = MMRESULT (*)(const platform::cards::Card& card, const WAVEFORMATEX& format,
                                     std::unique_ptr<CardCapture>* stream);

    // Answers a format query (WAVE_FORMAT_QUERY) of a direction without
    // opening a stream; null when the card takes every format the front does.
    using QueryFormat = MMRESULT (*)(const platform::cards::Card& card, const WAVEFORMATEX& format);

    const char* name;
    OpenPlayback openPlayback;
    OpenCapture openCapture;
    QueryFormat queryPlayback = nullptr;
    QueryFormat queryCapture = nullptr;
};

// The back end of that name, or null.
const CardBackend* FindBackend(std::string_view name);

} // namespace wdmaud
