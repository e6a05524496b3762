// A wave-out stream: the program's buffers played in order, loops included,
// at the pace of the card's back end.
#pragma once

#include "wdmaud/card_backend.h"
#include "wdmaud/wave_stream.h"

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
    DWORD TakePeriod() override;
    bool Transfer(DWORD size) override;
    void Commit(DWORD size) override;
    void StopCard() override { card_->Stop(); }
    void InterruptCard() override { card_->Interrupt(); }

    const std::string cardId_;
    const std::unique_ptr<CardPlayback> card_;
    // Under the lock. Outside a loop the header playing is the front one; in a
    // loop, which always starts at the front, the headers before current_
    // were played and are held until the loop ends.
    size_t current_ = 0;
    DWORD offset_ = 0; // bytes of the current header played in this pass
    bool looping_ = false;
    DWORD passesLeft_ = 0; // of the loop, this one included
    bool paused_ = false;
};

} // namespace wdmaud
