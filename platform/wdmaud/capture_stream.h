// A wave-in stream: the program's buffers filled in order from the card's
// back end, at its pace, while the stream is started.
#pragma once

#include "wdmaud/card_backend.h"
#include "wdmaud/wave_stream.h"

namespace wdmaud {

class CaptureStream : public WaveStream {
public:
    CaptureStream(const StreamClient& client, const WAVEFORMATEX& format,
                  std::unique_ptr<CardCapture> card);

    MMRESULT AddBuffer(WAVEHDR* header, DWORD_PTR size);
    MMRESULT Start();
    // Hands back the buffer being filled with what it holds; empty ones stay.
    MMRESULT Stop();
    // Hands back every buffer with what it holds, in order; position 0.
    MMRESULT Reset();

private:
    bool HasWork() const override;
    DWORD ProgramBuffers() const override { return ShortestBuffer(0); }
    DWORD ChoosePeriod(DWORD wanted, DWORD fixed) override {
        return card_->ChoosePeriod(wanted, fixed);
    }
    DWORD TakePeriod() override;
    bool Transfer(DWORD size) override;
    void Commit(DWORD size) override;
    void StopCard() override { card_->Stop(); }
    void InterruptCard() override { card_->Interrupt(); }

    const std::unique_ptr<CardCapture> card_;
    bool started_ = false; // under the lock
};

} // namespace wdmaud
