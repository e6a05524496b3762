/*
 * Cuts the program's queued headers into periods for the card and hands each header back once the
 * card has played past its end. TakePeriod copies the next piece, Transfer gives it to the card,
 * and Commit alone advances the offset, position and loop state. Finished headers wait in
 * finishedEnds_ as byte positions, which HandBackPlayed compares with Played.
 */
#include "wdmaud/playback_stream.h"

#include <algorithm>
#include <cstring>

namespace wdmaud {

PlaybackStream::PlaybackStream(const StreamClient& client, const WAVEFORMATEX& format,
                               std::string cardId, std::unique_ptr<CardPlayback> card)
    : WaveStream({WOM_OPEN, WOM_DONE, WOM_CLOSE}, client, format), cardId_(std::move(cardId)),
      card_(std::move(card)) {}

MMRESULT PlaybackStream::Write(WAVEHDR* header, DWORD_PTR size) {
    if (card_->Broken())
        return MMSYSERR_ERROR; // the debug output said why
    Lock lock(mutex_);
    return Enqueue(header, size);
}

MMRESULT PlaybackStream::Pause() {
    Lock lock(mutex_);
    if (closing_)
        return MMSYSERR_INVALHANDLE;
    paused_ = true;
    InterruptPeriod();
    return MMSYSERR_NOERROR;
}

MMRESULT PlaybackStream::Restart() {
    Lock lock(mutex_);
    if (closing_)
        return MMSYSERR_INVALHANDLE;
    paused_ = false;
    Changed();
    return MMSYSERR_NOERROR;
}

MMRESULT PlaybackStream::Reset() {
    Lock lock(mutex_);
    if (closing_)
        return MMSYSERR_INVALHANDLE;
    // Must precede Stop, which a back end accepts only while no transfer is waiting.
    AwaitCardIdle(lock);
    card_->Stop(); // what the card still holds is dropped with the headers
    CardStopped();
    while (!queue_.empty())
        HandBackFront();
    current_ = 0;
    loopStart_ = 0;
    finishedEnds_.clear();
    offset_ = 0;
    looping_ = false;
    position_ = 0;
    AwaitDelivered(lock);
    return MMSYSERR_NOERROR;
}

MMRESULT PlaybackStream::BreakLoop() {
    Lock lock(mutex_);
    if (closing_)
        return MMSYSERR_INVALHANDLE;
    // Commit then leaves the loop at its next WHDR_ENDLOOP; outside a loop the call succeeds and
    // changes nothing.
    if (looping_)
        passesLeft_ = 1;
    return MMSYSERR_NOERROR;
}

bool PlaybackStream::HasWork() const {
    return !paused_ && (current_ < queue_.size() || !finishedEnds_.empty());
}

bool PlaybackStream::WaitsForCard() const {
    return current_ == queue_.size() && !finishedEnds_.empty();
}

DWORD PlaybackStream::TakePeriod() {
    if (current_ == queue_.size())
        return 0; // only the card's tail is left to wait for
    WAVEHDR* header = queue_[current_];
    // looping_ stays set across passes, so returning to the first header does not reload
    // passesLeft_.
    if (offset_ == 0 && !looping_ && (header->dwFlags & WHDR_BEGINLOOP)) {
        looping_ = true;
        loopStart_ = current_;
        passesLeft_ = std::max<DWORD>(header->dwLoops, 1);
    }
    // A period never spans two headers: 1,000 bytes in periods of 441 go out as 441, 441 and 118.
    DWORD size = std::min(periodBytes_, header->dwBufferLength - offset_);
    if (size > 0)
        std::memcpy(period_.data(), header->lpData + offset_, size);
    return size;
}

bool PlaybackStream::Transfer(DWORD size) {
    if (size == 0)
        return card_->AwaitPlayed();
    return card_->Play(period_.data(), size);
}

void PlaybackStream::Commit(DWORD size) {
    if (size > 0)
        card_->Taken();
    if (current_ < queue_.size()) {
        offset_ += size;
        position_ += size;
        WAVEHDR* header = queue_[current_];
        if (offset_ >= header->dwBufferLength) {
            offset_ = 0;
            if (!looping_) {
                finishedEnds_.push_back(position_);
                ++current_;
            } else if (!(header->dwFlags & WHDR_ENDLOOP)) {
                ++current_;
            } else if (passesLeft_ > 1) {
                --passesLeft_;
                current_ = loopStart_;
            } else {
                looping_ = false;
                ++current_;
                // The loop's headers get their ends only now, as any pass could replay them. With
                // one earlier header still waiting and a loop at 1 and 2, current_ is 3, so two
                // entries are added, both at position_.
                while (finishedEnds_.size() < current_)
                    finishedEnds_.push_back(position_);
            }
        }
    }
    HandBackPlayed();
}

uint64_t PlaybackStream::Played() const {
    // The clamp keeps the unsigned difference from wrapping when the card reports more unplayed
    // than position_ counts.
    return position_ - std::min<uint64_t>(position_, card_->Unplayed());
}

void PlaybackStream::HandBackPlayed() {
    const uint64_t played = Played();
    while (!finishedEnds_.empty() && finishedEnds_.front() <= played) {
        finishedEnds_.pop_front();
        HandBackFront();
        // Both indexes count from the queue's front, so they shift with each removal.
        --current_;
        if (looping_)
            --loopStart_;
    }
}

} // namespace wdmaud
