/*
 * Moves audio frames between memory and one non-blocking ALSA PCM. Write and Read check the room,
 * Wait when there is too little, transfer, and hand failures to Recover, which makes the card
 * usable again or sets broken_. From then on the stream keeps time by sleeping, and Read yields
 * silence. An eventfd lets Interrupt end a wait. Write holds its look at the delay back until
 * ShowWritten, and Delay works out the present value from the last look published. LearnSetup must
 * follow a new Configure, since the waits use the sizes the card granted.
 */
#include "wdmaud/alsa_pcm.h"

#include <platform/kernel.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace wdmaud {
namespace {

// The pause between attempts to resume a suspended card.
constexpr unsigned kRecoveryMicroseconds = 10000;
constexpr snd_pcm_uframes_t kBufferPeriods = 4;

void Report(const std::string& text) {
    OutputDebugStringA(("wdmaud: " + text + "\n").c_str());
}

std::string AlsaError(int error) {
    return snd_strerror(error);
}

// Sets up hardware and software parameters, for periods of about `period`
// frames (no longer, where the card can do that) in a buffer of four. A
// format the PCM cannot take is WAVERR_BADFORMAT; anything else that fails
// is MMSYSERR_ERROR.
MMRESULT Configure(snd_pcm_t* pcm, snd_pcm_stream_t stream, const WAVEFORMATEX& format,
                   snd_pcm_uframes_t period, std::string* failure) {
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    // Starts from all that the device offers; each call below narrows it. The format comes first
    // because it must hold exactly, the sizes later because they may bend.
    int error = snd_pcm_hw_params_any(pcm, hw);
    if (error < 0) {
        *failure = "no hardware parameters: " + AlsaError(error);
        return MMSYSERR_ERROR;
    }
    snd_pcm_format_t sampleFormat =
        format.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    // The rate is asked for exactly (the final 0). The failure text stays empty here, so Open
    // returns WAVERR_BADFORMAT without reporting anything.
    if (snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_format(pcm, hw, sampleFormat) < 0 ||
        snd_pcm_hw_params_set_channels(pcm, hw, format.nChannels) < 0 ||
        snd_pcm_hw_params_set_rate(pcm, hw, format.nSamplesPerSec, 0) < 0)
        return WAVERR_BADFORMAT;
    int dir = 0;
    // A longer period than the program's buffers would hand them back late;
    // a card whose shortest period is longer still takes its shortest.
    snd_pcm_uframes_t longest = period;
    snd_pcm_hw_params_set_period_size_max(pcm, hw, &longest, &dir);
    // Near values: a card that cannot do exactly these takes what it can.
    dir = 0;
    snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir);
    // At 48000 Hz a stream opens with periods of 480 frames: the buffer is then 1920 and the
    // playback start threshold min(1920, 960) = 960 frames, if the card grants these sizes.
    snd_pcm_uframes_t buffer = kBufferPeriods * period;
    snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
    error = snd_pcm_hw_params(pcm, hw);
    if (error < 0) {
        *failure = "hardware parameters refused: " + AlsaError(error);
        return error == -EINVAL ? WAVERR_BADFORMAT : MMSYSERR_ERROR;
    }
    // Read back because the card may have granted other sizes, and the thresholds below must fit
    // the real ones.
    snd_pcm_hw_params_get_period_size(hw, &period, &dir);
    snd_pcm_hw_params_get_buffer_size(hw, &buffer);

    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_sw_params_current(pcm, sw);
    // Lets poll report the card ready once a whole period can be moved, the step that Write and
    // Read wait for.
    snd_pcm_sw_params_set_avail_min(pcm, sw, period);
    // Playback starts once two periods are queued (or when a stream's tail
    // is waited for); recording is started explicitly.
    snd_pcm_uframes_t start = stream == SND_PCM_STREAM_PLAYBACK ? std::min(buffer, 2 * period) : 1;
    snd_pcm_sw_params_set_start_threshold(pcm, sw, start);
    // The card stops in the XRUN state once playback has run empty or a recording has filled the
    // buffer. Recover and AwaitProgress depend on that stop.
    snd_pcm_sw_params_set_stop_threshold(pcm, sw, buffer);
    error = snd_pcm_sw_params(pcm, sw);
    if (error < 0) {
        *failure = "software parameters refused: " + AlsaError(error);
        return MMSYSERR_ERROR;
    }
    return MMSYSERR_NOERROR;
}

// About 10 ms of the format, the periods a stream opens with.
snd_pcm_uframes_t FirstPeriod(const WAVEFORMATEX& format) {
    // 44100 Hz gives 441 frames. The floor of 1 keeps a rate below 100 Hz from asking for an empty
    // period.
    return std::max<snd_pcm_uframes_t>(format.nSamplesPerSec / 100, 1);
}

} // namespace

MMRESULT AlsaPcm::Open(const std::string& cardId, const std::string& name, snd_pcm_stream_t stream,
                       const WAVEFORMATEX& format, std::unique_ptr<AlsaPcm>* result) {
    const char* direction = stream == SND_PCM_STREAM_PLAYBACK ? "playback" : "capture";
    snd_pcm_t* pcm = nullptr;
    int error = snd_pcm_open(&pcm, name.c_str(), stream, SND_PCM_NONBLOCK);
    if (error < 0) {
        Report("card " + cardId + ": cannot open ALSA " + direction + " device \"" + name +
               "\": " + AlsaError(error));
        return error == -EBUSY ? MMSYSERR_ALLOCATED : MMSYSERR_ERROR;
    }
    std::string failure;
    MMRESULT configured = Configure(pcm, stream, format, FirstPeriod(format), &failure);
    // Made only once the PCM is set up, so the error path below has just the PCM to close.
    int command = configured == MMSYSERR_NOERROR ? eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
    if (configured == MMSYSERR_NOERROR && command < 0) {
        failure = std::string("no eventfd: ") + std::strerror(errno);
        configured = MMSYSERR_ERROR;
    }
    if (configured != MMSYSERR_NOERROR) {
        if (!failure.empty())
            Report("card " + cardId + ": ALSA " + direction + " device \"" + name +
                   "\": " + failure);
        snd_pcm_close(pcm);
        return configured;
    }
    // The new object takes over pcm and command and closes both in its destructor.
    result->reset(new AlsaPcm(cardId, pcm, stream, format, command));
    return MMSYSERR_NOERROR;
}

// asked_ starts as the period Open configured, so a first FollowPeriod with the same size leaves
// the card alone. Silence is 0x80 for 8-bit samples because they are unsigned, with their middle
// at 128.
AlsaPcm::AlsaPcm(std::string cardId, snd_pcm_t* pcm, snd_pcm_stream_t stream,
                 const WAVEFORMATEX& format, int command)
    : cardId_(std::move(cardId)), pcm_(pcm), stream_(stream), format_(format),
      rate_(format.nSamplesPerSec), blockAlign_(format.nBlockAlign),
      silence_(format.wBitsPerSample == 8 ? 0x80 : 0), command_(command),
      asked_(FirstPeriod(format)) {
    LearnSetup();
}

// Takes over what the card actually granted. The first slot of fds_ is kept for the eventfd and
// the rest are the PCM's, hence the 1 added to the count.
void AlsaPcm::LearnSetup() {
    int count = snd_pcm_poll_descriptors_count(pcm_);
    fds_.resize(1 + std::max(count, 0));
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_hw_params_current(pcm_, hw);
    int dir = 0;
    snd_pcm_hw_params_get_period_size(hw, &period_, &dir);
    snd_pcm_hw_params_get_buffer_size(hw, &buffer_);
    canPause_ = snd_pcm_hw_params_can_pause(hw) == 1;
}

void AlsaPcm::FollowPeriod(snd_pcm_uframes_t frames) {
    if (broken_ || frames == asked_)
        return;
    // Only a stopped card that holds nothing is set up afresh: a paused one
    // keeps what it holds, and its periods, for the restart.
    snd_pcm_state_t state = snd_pcm_state(pcm_);
    if (state != SND_PCM_STATE_PREPARED && state != SND_PCM_STATE_SETUP)
        return;
    // An empty playback buffer has all its frames available. The comparison is signed, so a
    // negative error code also counts as not empty and leaves the setup alone.
    if (stream_ == SND_PCM_STREAM_PLAYBACK &&
        snd_pcm_avail_update(pcm_) < snd_pcm_sframes_t(buffer_))
        return;
    asked_ = frames; // a refused size is not asked for again
    std::string failure;
    if (Configure(pcm_, stream_, format_, frames, &failure) != MMSYSERR_NOERROR) {
        Report("card " + cardId_ + ": periods of " + std::to_string(frames) + " frames refused (" +
               failure + "); keeping " + std::to_string(period_));
        failure.clear();
        // The refused attempt may have left the card without a usable setup, so the period it had
        // before is configured again.
        if (Configure(pcm_, stream_, format_, period_, &failure) != MMSYSERR_NOERROR) {
            Report("card " + cardId_ + ": cannot set the card up again (" + failure +
                   "); the stream goes on without the card");
            broken_ = true;
            return;
        }
    }
    LearnSetup();
}

AlsaPcm::~AlsaPcm() {
    // Stops at once and discards what is queued instead of playing it out.
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
    close(command_);
}

// Adds one to the eventfd's counter, which wakes a poll in Wait or Sleep. With nobody waiting it
// stays pending for the next interruptible wait, and several interrupts merge into one.
void AlsaPcm::Interrupt() {
    uint64_t one = 1;
    ssize_t ignored = write(command_, &one, sizeof one);
    (void)ignored;
}

// The read takes the whole counter and resets it to zero. The descriptor is non-blocking, so with
// nothing pending the read fails at once and the answer is false.
bool AlsaPcm::TakeInterrupt() {
    uint64_t count = 0;
    return read(command_, &count, sizeof count) == sizeof count && count > 0;
}

// Returns false only if an interrupt was taken. A signal that cuts the sleep short counts as time
// passed, and an uninterruptible sleep leaves a pending interrupt for later.
bool AlsaPcm::Sleep(uint64_t microseconds, bool interruptible) {
    pollfd command{command_, POLLIN, 0};
    // 1500000 microseconds become 1 second and 500000000 nanoseconds.
    timespec timeout{time_t(microseconds / 1000000), long(microseconds % 1000000) * 1000};
    int ready = ppoll(&command, interruptible ? 1 : 0, &timeout, nullptr);
    return !(ready > 0 && TakeInterrupt());
}

// Blocks without a time limit until the card can move frames (1), an interrupt is taken (0) or
// something fails (a negative error code for Recover).
int AlsaPcm::Wait(bool interruptible) {
    const int count = int(fds_.size()) - 1;
    fds_[0] = {command_, POLLIN, 0};
    if (snd_pcm_poll_descriptors(pcm_, fds_.data() + 1, unsigned(count)) != count)
        return -EIO;
    for (;;) {
        // Skipping the first slot leaves the eventfd out of the poll, so an interrupt stays
        // pending until a wait that may take it.
        pollfd* first = interruptible ? fds_.data() : fds_.data() + 1;
        int ready = poll(first, nfds_t(interruptible ? count + 1 : count), -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return -errno;
        if (interruptible && (fds_[0].revents & POLLIN) && TakeInterrupt())
            return 0;
        unsigned short revents = 0;
        // The raw events of an ALSA descriptor need not mean what they say, so ALSA translates
        // them. If nothing useful comes out, the loop polls again.
        int error =
            snd_pcm_poll_descriptors_revents(pcm_, fds_.data() + 1, unsigned(count), &revents);
        if (error < 0)
            return error;
        // The state tells an underrun or overrun from a suspend, as Recover treats them
        // differently.
        if (revents & POLLERR) {
            snd_pcm_state_t state = snd_pcm_state(pcm_);
            return state == SND_PCM_STATE_XRUN        ? -EPIPE
                   : state == SND_PCM_STATE_SUSPENDED ? -ESTRPIPE
                                                      : -EIO;
        }
        if (revents & (POLLOUT | POLLIN))
            return 1;
    }
}

// True means that the caller should try its transfer again; false means that the card is given up
// and broken_ is set. -EAGAIN is no failure, just a card that was not ready.
bool AlsaPcm::Recover(int error) {
    const bool playback = stream_ == SND_PCM_STREAM_PLAYBACK;
    if (error == -EPIPE) {
        ++xruns_;
        Report("card " + cardId_ + ": " + (playback ? "underrun" : "overrun") + " (" +
               std::to_string(xruns_) + " so far), recovered");
        error = snd_pcm_prepare(pcm_);
    } else if (error == -ESTRPIPE) {
        error = snd_pcm_resume(pcm_);
        // Still suspended: sleep and report success, so that the caller's loop meets the same
        // error and comes back here. Any other refusal to resume falls back to a fresh prepare.
        if (error == -EAGAIN) {
            Sleep(kRecoveryMicroseconds, false);
            return true;
        }
        if (error < 0)
            error = snd_pcm_prepare(pcm_);
    } else if (error == -EAGAIN) {
        return true;
    }
    if (error < 0) {
        Report("card " + cardId_ + ": ALSA error: " + AlsaError(error) +
               "; the stream goes on without the card");
        broken_ = true;
        return false;
    }
    // A prepared recording does not start by itself, while playback starts again when Write
    // reaches the start threshold.
    if (!playback)
        snd_pcm_start(pcm_);
    return true;
}

AlsaPcm::DelaySeen AlsaPcm::SeeDelay() const {
    DelaySeen seen;
    int error = snd_pcm_delay(pcm_, &seen.delay);
    // The state after the look: a card that ran dry only finds out as it
    // looks, and then tells the delay it had before, which it has played.
    snd_pcm_state_t state = snd_pcm_state(pcm_);
    seen.running = state == SND_PCM_STATE_RUNNING;
    if (error < 0 || seen.delay < 0 || state == SND_PCM_STATE_XRUN)
        seen.delay = 0;
    seen.when = Clock::now();
    return seen;
}

// Looks at the card before taking the mutex, so a thread in Delay() does not wait for ALSA. A held
// look is dropped, as this one is newer.
void AlsaPcm::UpdateDelay() {
    DelaySeen seen = SeeDelay();
    held_ = false;
    std::lock_guard lock(delayMutex_);
    delay_ = seen;
}

// Keeps the look made after a Write aside, so that Delay() does not count the new frames until
// ShowWritten. held_ and heldDelay_ are not under the mutex and belong to the thread that writes.
void AlsaPcm::HoldDelay() {
    heldDelay_ = SeeDelay();
    held_ = true;
}

void AlsaPcm::ShowWritten() {
    if (!held_)
        return;
    held_ = false;
    std::lock_guard lock(delayMutex_);
    delay_ = heldDelay_;
}

void AlsaPcm::ForgetDelay() {
    held_ = false;
    std::lock_guard lock(delayMutex_);
    delay_ = DelaySeen{};
}

// While the card runs, the time since the last look is taken off the delay: 960 frames seen 5 ms
// ago at 48000 Hz leave 960 - 240 = 720. The floor of 0 covers a look older than the frames it
// saw.
snd_pcm_uframes_t AlsaPcm::Delay() const {
    std::lock_guard lock(delayMutex_);
    if (!delay_.running)
        return snd_pcm_uframes_t(delay_.delay);
    auto elapsed = std::chrono::duration<double>(Clock::now() - delay_.when).count();
    snd_pcm_sframes_t played = snd_pcm_sframes_t(elapsed * rate_);
    return snd_pcm_uframes_t(std::max<snd_pcm_sframes_t>(delay_.delay - played, 0));
}

bool AlsaPcm::PaceWithoutCard(snd_pcm_uframes_t frames) {
    // Sleeps as long as the card would have taken: 480 frames at 48000 Hz are 10000 microseconds.
    return Sleep(frames * 1000000 / rate_, true);
}

// Returns false only if an interrupt came before any frame was written, so the data is still
// whole. If the card breaks midway the rest is given up with true, and later calls only keep time.
bool AlsaPcm::Write(const BYTE* data, snd_pcm_uframes_t frames) {
    if (broken_)
        return PaceWithoutCard(frames);
    // A paused card would not drain, and the wait for room below could then last forever.
    Resume();
    bool interruptible = true; // until the first frames are written
    while (frames > 0) {
        snd_pcm_sframes_t room = snd_pcm_avail_update(pcm_);
        if (room < 0) {
            if (!Recover(int(room)))
                return true;
            continue;
        }
        // Less room than a period (or the rest): wait for the card rather
        // than chase its clock a few frames at a time.
        if (snd_pcm_uframes_t(room) < std::min(frames, period_)) {
            int ready = Wait(interruptible);
            if (ready == 0)
                return false;
            if (ready < 0 && !Recover(ready))
                return true;
            continue;
        }
        // Writes what fits. With an empty buffer of 1920 frames, 2000 go in as 1920 and, once
        // there is room, the last 80.
        snd_pcm_uframes_t now = std::min<snd_pcm_uframes_t>(frames, snd_pcm_uframes_t(room));
        snd_pcm_sframes_t wrote = snd_pcm_writei(pcm_, data, now);
        if (wrote < 0) {
            if (!Recover(int(wrote)))
                return true;
            continue;
        }
        data += size_t(wrote) * blockAlign_;
        frames -= snd_pcm_uframes_t(wrote);
        // Part of the data is in the card now, so the call sees it through; an interrupt stays
        // pending for the next wait.
        interruptible = false;
    }
    HoldDelay();
    return true;
}

bool AlsaPcm::Read(BYTE* data, snd_pcm_uframes_t frames) {
    if (broken_) {
        if (!PaceWithoutCard(frames))
            return false;
        // Recorded data is still owed to the caller, so the buffer is filled with silence at the
        // pace of the rate.
        std::memset(data, silence_, size_t(frames) * blockAlign_);
        return true;
    }
    // Recording has to be started by hand, after an open and after each Drop; otherwise no frames
    // would ever arrive.
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED)
        snd_pcm_start(pcm_);
    bool interruptible = true; // until the first frames are read
    while (frames > 0) {
        snd_pcm_sframes_t ready = snd_pcm_avail_update(pcm_);
        if (ready < 0) {
            // broken_ is set when Recover fails, so the nested call takes the branch at the top
            // and fills the remaining frames with silence.
            if (!Recover(int(ready)))
                return Read(data, frames);
            continue;
        }
        if (snd_pcm_uframes_t(ready) < std::min(frames, period_)) {
            int woke = Wait(interruptible);
            if (woke == 0)
                return false;
            if (woke < 0 && !Recover(woke))
                return Read(data, frames);
            continue;
        }
        snd_pcm_uframes_t now = std::min<snd_pcm_uframes_t>(frames, snd_pcm_uframes_t(ready));
        snd_pcm_sframes_t got = snd_pcm_readi(pcm_, data, now);
        if (got < 0) {
            if (!Recover(int(got)))
                return Read(data, frames);
            continue;
        }
        data += size_t(got) * blockAlign_;
        frames -= snd_pcm_uframes_t(got);
        interruptible = false;
    }
    return true;
}

// Lets about one period of the queued sound play, then publishes the new delay. Returns false only
// if interrupted; the caller goes on calling until the delay has reached 0.
bool AlsaPcm::AwaitProgress() {
    if (broken_) {
        ForgetDelay();
        return true;
    }
    Resume();
    snd_pcm_state_t state = snd_pcm_state(pcm_);
    if (state == SND_PCM_STATE_XRUN) {
        // The card played all it had: the stream ran dry, no underrun.
        snd_pcm_prepare(pcm_);
        ForgetDelay();
        return true;
    }
    if (state == SND_PCM_STATE_PREPARED) {
        // Less than the start threshold was written: start it now.
        snd_pcm_sframes_t room = snd_pcm_avail_update(pcm_);
        // Started only if something is queued; an empty buffer has room for all of buffer_.
        if (room >= 0 && snd_pcm_uframes_t(room) < buffer_)
            snd_pcm_start(pcm_);
    }
    UpdateDelay();
    snd_pcm_uframes_t before = Delay();
    if (before == 0)
        return true;
    // The delay only shrinks with the card's clock: sleep about a period (less
    // when less is left), then look again.
    snd_pcm_uframes_t wait = std::min<snd_pcm_uframes_t>(before, period_);
    // Rounded up so as not to wake early: 100 frames at 44100 Hz are 2267.6 microseconds and
    // become 2268.
    if (!Sleep((wait * 1000000 + rate_ - 1) / rate_, true))
        return false;
    // The rest may have played out during the sleep. The card is prepared again so that the next
    // Write finds it ready.
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_XRUN) {
        snd_pcm_prepare(pcm_);
        ForgetDelay();
        return true;
    }
    UpdateDelay();
    return true;
}

// Keeps the queued frames where the card can pause. Where it cannot, or is not running, Drop
// discards them.
void AlsaPcm::Pause() {
    if (broken_ || !canPause_ || snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING ||
        snd_pcm_pause(pcm_, 1) < 0) {
        Drop();
        return;
    }
    UpdateDelay(); // not running: Delay() stands still while paused
}

void AlsaPcm::Resume() {
    // A card that refuses to go on is emptied and prepared, so the next transfer starts afresh.
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_PAUSED && snd_pcm_pause(pcm_, 0) < 0)
        Drop();
}

void AlsaPcm::Drop() {
    if (!broken_) {
        snd_pcm_drop(pcm_);
        // A dropped PCM takes no frames until it is prepared again. A broken card is not touched,
        // but its delay is forgotten all the same.
        snd_pcm_prepare(pcm_);
    }
    ForgetDelay();
}

} // namespace wdmaud
