#include "wdmaud/alsa_card.h"

#include "wdmaud/alsa_pcm.h"

namespace wdmaud {
namespace {

using platform::cards::Card;

// What the streams of both directions share: the PCM, its periods following
// the program's buffers, stop and interrupt.
template <class Base> class AlsaStream : public Base {
public:
    AlsaStream(std::unique_ptr<AlsaPcm> pcm, DWORD blockAlign)
        : pcm_(std::move(pcm)), blockAlign_(blockAlign) {}

    DWORD ChoosePeriod(DWORD wanted, DWORD) override {
        pcm_->FollowPeriod(wanted / blockAlign_);
        return wanted; // whole buffers; a card with shorter periods takes one in several
    }
    void Stop() override { pcm_->Drop(); }
    void Interrupt() override { pcm_->Interrupt(); }

protected:
    const std::unique_ptr<AlsaPcm> pcm_;
    const DWORD blockAlign_;
};

class AlsaPlayback : public AlsaStream<CardPlayback> {
public:
    using AlsaStream::AlsaStream;

    bool Play(const BYTE* data, DWORD size) override {
        return pcm_->Write(data, size / blockAlign_);
    }
    DWORD Unplayed() const override { return DWORD(pcm_->Delay() * blockAlign_); }
    void Taken() override { pcm_->ShowWritten(); }
    bool AwaitPlayed() override { return pcm_->AwaitProgress(); }
    void Pause() override { pcm_->Pause(); }
};

class AlsaCapture : public AlsaStream<CardCapture> {
public:
    using AlsaStream::AlsaStream;

    bool Record(BYTE* data, DWORD size) override { return pcm_->Read(data, size / blockAlign_); }
};

MMRESULT OpenPcm(const Card& card, snd_pcm_stream_t stream, const WAVEFORMATEX& format,
                 std::unique_ptr<AlsaPcm>* pcm) {
    // A card without a device name is refused before ALSA is asked.
    if (card.device.empty())
        return MMSYSERR_ERROR;
    return AlsaPcm::Open(card.id, card.device, stream, format, pcm);
}

// Opens the PCM of a direction and makes the back end's stream on it.
template <class Stream, class Base>
MMRESULT OpenStream(const Card& card, snd_pcm_stream_t direction, const WAVEFORMATEX& format,
                    std::unique_ptr<Base>* stream) {
    std::unique_ptr<AlsaPcm> pcm;
    // Any nonzero result is an error, and *stream is then left as it was.
    if (MMRESULT result = OpenPcm(card, direction, format, &pcm))
        return result;
    *stream = std::make_unique<Stream>(std::move(pcm), format.nBlockAlign);
    return MMSYSERR_NOERROR;
}

} // namespace

MMRESULT OpenAlsaPlayback(const Card& card, const WAVEFORMATEX& format,
                          std::unique_ptr<CardPlayback>* stream) {
    return OpenStream<AlsaPlayback>(card, SND_PCM_STREAM_PLAYBACK, format, stream);
}

MMRESULT OpenAlsaCapture(const Card& card, const WAVEFORMATEX& format,
                         std::unique_ptr<CardCapture>* stream) {
    return OpenStream<AlsaCapture>(card, SND_PCM_STREAM_CAPTURE, format, stream);
}

// A query opens the PCM and sets it up as an open would, then closes it: only
// the card itself knows what it takes.
MMRESULT QueryAlsaPlayback(const Card& card, const WAVEFORMATEX& format) {
    // Closed on return, even after success. A device that is busy therefore fails the query just
    // as it would fail an open.
    std::unique_ptr<AlsaPcm> pcm;
    return OpenPcm(card, SND_PCM_STREAM_PLAYBACK, format, &pcm);
}

MMRESULT QueryAlsaCapture(const Card& card, const WAVEFORMATEX& format) {
    std::unique_ptr<AlsaPcm> pcm;
    return OpenPcm(card, SND_PCM_STREAM_CAPTURE, format, &pcm);
}

} // namespace wdmaud
