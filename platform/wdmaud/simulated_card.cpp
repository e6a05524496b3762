/*
 * Acts as a card without hardware: a clock set to the format's byte rate and the card's speed
 * paces each period, while the audio goes to a file or nowhere, or comes from a generated or file
 * source. The open functions parse the card's settings and open the sink or source first, so a bad
 * setting fails the open and not a later period. Play and Record both wait on the clock before
 * they move data.
 */
#include "wdmaud/simulated_card.h"

#include "wdmaud/simulated_clock.h"
#include "wdmaud/simulated_source.h"

#include <cards/sinks_and_sources.h>
#include <platform/kernel.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace wdmaud {
namespace {

using platform::cards::Card;
using platform::cards::SinkSetting;
using platform::cards::SourceSetting;

// Owns the sink descriptor from construction and closes it on destruction.
class SimulatedPlayback : public CardPlayback {
public:
    SimulatedPlayback(const Card& card, const WAVEFORMATEX& format, int sink)
        : clock_(format.nAvgBytesPerSec, card.speed), sink_(sink), cardId_(card.id) {}
    ~SimulatedPlayback() override {
        if (sink_ >= 0)
            close(sink_);
    }

    bool Play(const BYTE* data, DWORD size) override {
        // The wait comes before the write, so an interrupted Play has written nothing and the same
        // period can be offered again without doubling in the file.
        if (!clock_.Await(size))
            return false;
        // The first failure sets broken_, which skips later writes and keeps the message to one.
        // Play still returns true at the clock's pace, so headers already queued go on being
        // finished.
        if (sink_ >= 0 && !broken_.load(std::memory_order_relaxed) && !WriteAll(data, size)) {
            broken_.store(true, std::memory_order_relaxed);
            OutputDebugStringA(("wdmaud: cannot write the sink of card " + cardId_ + ": " +
                                strerror(errno) + "; the stream refuses further buffers\n")
                                   .c_str());
        }
        return true;
    }
    void Stop() override { clock_.Stop(); }
    void Interrupt() override { clock_.Interrupt(); }
    bool Broken() const override { return broken_.load(std::memory_order_relaxed); }

private:
    bool WriteAll(const BYTE* data, DWORD size) {
        // write may take only part: if 1,000 of 1,764 bytes go through, the next round offers the
        // other 764. A signal before any byte was written just repeats the call.
        while (size > 0) {
            ssize_t wrote = write(sink_, data, size);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0) {
                // A write of 0 bytes sets no errno, so one is supplied for the caller's message.
                if (wrote == 0)
                    errno = ENOSPC;
                return false;
            }
            data += wrote;
            size -= DWORD(wrote);
        }
        return true;
    }

    SimulatedClock clock_;
    const int sink_; // -1: discard
    const std::string cardId_;
    // Relaxed order is enough because the flag stands alone: no other data is published through
    // it.
    std::atomic<bool> broken_{false}; // set on the card thread, read by the program's
};

class SimulatedCapture : public CardCapture {
public:
    SimulatedCapture(const Card& card, const WAVEFORMATEX& format,
                     std::unique_ptr<SimulatedSource> source)
        : clock_(format.nAvgBytesPerSec, card.speed), source_(std::move(source)) {}

    bool Record(BYTE* data, DWORD size) override {
        // The source is asked for data only after a full wait, so an interrupted period does not
        // use up any of it.
        if (!clock_.Await(size))
            return false;
        source_->Fill(data, size);
        return true;
    }
    void Stop() override { clock_.Stop(); }
    void Interrupt() override { clock_.Interrupt(); }

private:
    SimulatedClock clock_;
    const std::unique_ptr<SimulatedSource> source_;
};

} // namespace

MMRESULT OpenSimulatedPlayback(const Card& card, const WAVEFORMATEX& format,
                               std::unique_ptr<CardPlayback>* stream) {
    std::optional<SinkSetting> sink = platform::cards::ParseSink(card.sink);
    if (!sink)
        return MMSYSERR_ERROR;
    // Stays -1 for the discard sink, which Play and the destructor take as nothing to write or
    // close.
    int fd = -1;
    if (sink->kind == SinkSetting::Kind::File) {
        // Without blocking: a FIFO nobody reads would hold the open for good.
        fd = open(sink->path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0600);
        // A FIFO without a reader ends up here at once, with ENXIO.
        if (fd < 0) {
            OutputDebugStringA(("wdmaud: cannot open the sink \"" + sink->path + "\" of card " +
                                card.id + ": " + strerror(errno) + "\n")
                                   .c_str());
            return MMSYSERR_ERROR;
        }
        // Blocking is restored for the writes: otherwise a full FIFO would give EAGAIN, which
        // WriteAll reports as failure, and a merely slow reader would break the stream.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    *stream = std::make_unique<SimulatedPlayback>(card, format, fd);
    return MMSYSERR_NOERROR;
}

MMRESULT OpenSimulatedCapture(const Card& card, const WAVEFORMATEX& format,
                              std::unique_ptr<CardCapture>* stream) {
    std::optional<SourceSetting> setting = platform::cards::ParseSource(card.source);
    if (!setting)
        return MMSYSERR_ERROR;
    std::unique_ptr<SimulatedSource> source;
    // The source's own error code is passed on, and *stream is left unset.
    if (MMRESULT result = SimulatedSource::Open(*setting, format, &source))
        return result;
    *stream = std::make_unique<SimulatedCapture>(card, format, std::move(source));
    return MMSYSERR_NOERROR;
}

} // namespace wdmaud
