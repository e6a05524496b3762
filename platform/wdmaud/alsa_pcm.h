// One ALSA PCM of an ALSA card, opened in non-blocking mode and set up for a
// wave format: interleaved samples, periods of about 10 ms (or as the stream
// asks, FollowPeriod), a buffer of four periods. Every wait polls the PCM's descriptors together
// with one descriptor of its own (an eventfd) through which Interrupt cuts the wait short, so
// nothing here ever blocks in alsa-lib.
//
// Threads: everything except Interrupt and Delay is called by one thread at
// a time (the stream's card thread, or the front under the stream's lock
// while no period is in flight). Interrupt and Delay may come from any thread.
#pragma once

#include <platform/mmsystem.h>

#include <alsa/asoundlib.h>
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wdmaud {

class AlsaPcm {
public:
    // Opens the ALSA PCM `name` and sets it up for `format`, exactly (no
    // other rate, sample format or channel count). WAVERR_BADFORMAT when the
    // PCM cannot take the format, MMSYSERR_ALLOCATED when it is busy,
    // MMSYSERR_ERROR for other failures (written to the debug output).
    static MMRESULT Open(const std::string& cardId, const std::string& name,
                         snd_pcm_stream_t stream, const WAVEFORMATEX& format,
                         std::unique_ptr<AlsaPcm>* pcm);
    ~AlsaPcm();
    AlsaPcm(const AlsaPcm&) = delete;
    AlsaPcm& operator=(const AlsaPcm&) = delete;

    // Sets the card up for periods of about `frames` (no longer, where the
    // card can do that) while it is stopped and holds nothing; otherwise, or
    // when the card refuses, it keeps the periods it has.
    void FollowPeriod(snd_pcm_uframes_t frames);
    // Writes all of `frames` frames, waiting for room as needed. False when
    // interrupted before anything was written. Delay() counts them only
    // from ShowWritten on.
    bool Write(const BYTE* data, snd_pcm_uframes_t frames);
    // Reads exactly `frames` frames, waiting until the card has them. False
    // when interrupted: then nothing was read.
    bool Read(BYTE* data, snd_pcm_uframes_t frames);
    // Waits until the card has played something more of what was written (at
    // most about a period), starting it if it has not started yet. False when
    // interrupted.
    bool AwaitProgress();
    // Drops whatever the card holds and makes it ready for a new start.
    void Drop();
    // Pauses the card, keeping what it holds, when it can (else drops it);
    // the next Write or AwaitProgress goes on.
    void Pause();
    void Interrupt();

    // Frames written but not played yet: the card's delay at the last
    // wake-up, less the time gone by since, so positions move smoothly.
    snd_pcm_uframes_t Delay() const;
    // The frames of the last Write count in Delay() from now on: called by
    // the stream as it counts them written itself, under its own lock, so
    // that written less the delay never reads a period short.
    void ShowWritten();

private:
    AlsaPcm(std::string cardId, snd_pcm_t* pcm, snd_pcm_stream_t stream, const WAVEFORMATEX& format,
            int command);

    // Reads the periods, the buffer and the poll descriptors' count of the
    // PCM's setup.
    void LearnSetup();
    // Waits for the PCM to become ready (or, when interruptible, for a
    // command). 1 ready, 0 interrupted, negative an ALSA error of the PCM
    // (-EPIPE on an xrun).
    int Wait(bool interruptible);
    // Sleeps; false when interruptible and interrupted.
    bool Sleep(uint64_t microseconds, bool interruptible);
    // Takes the time `frames` take on a card that no longer works.
    bool PaceWithoutCard(snd_pcm_uframes_t frames);
    // Recovers from an xrun or a suspend and counts it. False when the PCM
    // cannot be recovered (it is then left alone; the stream goes silent).
    bool Recover(int error);
    // Goes on after Pause.
    void Resume();
    struct DelaySeen {
        snd_pcm_sframes_t delay = 0;
        std::chrono::steady_clock::time_point when;
        bool running = false; // the card's clock moves the delay down
    };
    // Asks the card for its delay.
    DelaySeen SeeDelay() const;
    // Keeps it for Delay() now, or (HoldDelay) from ShowWritten on.
    void UpdateDelay();
    void HoldDelay();
    void ForgetDelay();
    bool TakeInterrupt();

    const std::string cardId_;
    snd_pcm_t* const pcm_;
    const snd_pcm_stream_t stream_;
    const WAVEFORMATEX format_;
    const unsigned rate_;
    const DWORD blockAlign_;
    const BYTE silence_;      // of the sample format
    const int command_;       // eventfd: Interrupt adds 1, a wait that sees it takes it
    std::vector<pollfd> fds_; // the command descriptor, then the PCM's
    snd_pcm_uframes_t asked_; // the period last asked for (the card's own is period_)
    snd_pcm_uframes_t period_ = 0;
    snd_pcm_uframes_t buffer_ = 0;
    bool canPause_ = false;
    unsigned xruns_ = 0;
    bool broken_ = false; // recovery failed: further transfers do nothing

    // The delay as last seen, written by the transferring thread and read
    // by Delay() anywhere, under delayMutex_. The delay after a Write is held
    // (the transferring thread's alone) until ShowWritten.
    using Clock = std::chrono::steady_clock;
    mutable std::mutex delayMutex_;
    DelaySeen delay_;
    DelaySeen heldDelay_;
    bool held_ = false;
};

} // namespace wdmaud
