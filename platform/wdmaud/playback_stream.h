// A wave-out stream: the program's buffers played in order, loops included,
// at the pace of the card's back end.
#pragma once

#include "wdmaud/card_backend.h"
#include "wdmaud/wave_stream.h"

#include <deque>
#include <string>

namespace wdmaud {

class PlaybackStream : public WaveStream {
public:
    PlaybackStream(const StreamClient& client, const WAVEFORMATEX& format, std::string cardId,
                   std::unique_ptr<CardPlayback> card);

    const std::string& CardId() const { return cardId_; }

    MMRESULT Write(WAVEHDR* header, DWORD_PTR size);
    MMRESULT Pause();
    MMRESULT Restart();
    // Hands back every queued header, played or not, in order; position 0.
    // A paused stream stays paused.
    MMRESULT Reset();
    // The loop playing now ends after its current pass.
    MMRESULT BreakLoop();

private:
    bool HasWork() const override;
    DWORD ProgramBuffers() const override { return ShortestBuffer(current_); }
    DWORD ChoosePeriod(DWORD wanted, DWORD fixed) override {
        return card_->ChoosePeriod(wanted, fixed);
    }
    DWORD TakePeriod() override;
    bool Transfer(DWORD size) override;
    void Commit(DWORD size) override;
    void StopCard() override { paused_ ? card_->Pause() : card_->Stop(); }
    void InterruptCard() override { card_->Interrupt(); }
    bool WaitsForCard() const override;
    uint64_t ReportedPosition() const override { return Played(); }

    // Under the lock: bytes the card has played since the open or the reset.
    uint64_t Played() const;
    // Under the lock: hands back, in order, the finished headers the card has
    // played through.
    void HandBackPlayed();

    const std::string cardId_;
    const std::unique_ptr<CardPlayback> card_;
    // Under the lock. queue_[current_] is the header playing (current_ may be
    // the queue's size: nothing left to take). The headers before it were
    // taken by the card: the first finishedEnds_.size() of them are finished
    // and wait until the card has played them through (the position each
    // entry holds); the rest belong to the loop playing now, which starts at
    // loopStart_, and are held until it ends.
    size_t current_ = 0;
    size_t loopStart_ = 0;
    std::deque<uint64_t> finishedEnds_;
    DWORD offset_ = 0; // bytes of the current header played in this pass
    bool looping_ = false;
    DWORD passesLeft_ = 0; // of the loop, this one included
    bool paused_ = false;
};

} // namespace wdmaud
