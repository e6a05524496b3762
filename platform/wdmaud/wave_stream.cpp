#include "wdmaud/wave_stream.h"

#include "kernel/futex.h"

#include <platform/realtime.h>

#include <algorithm>
#include <atomic>

namespace wdmaud {
namespace {

// Whole blocks of `per` of a second of the format's audio, one at least.
DWORD Blocks(const WAVEFORMATEX& format, DWORD per) {
    DWORD blocks = format.nAvgBytesPerSec / per / format.nBlockAlign;
    return std::max<DWORD>(blocks, 1) * format.nBlockAlign;
}

} // namespace

void StreamClient::Notify(UINT message, DWORD_PTR p1) const {
    DriverCallback(callback, kind, reinterpret_cast<HDRVR>(wave), message, instance, p1, 0);
}

WaveStream::WaveStream(const StreamMessages& messages, const StreamClient& client,
                       const WAVEFORMATEX& format)
    : format_(format), fixedPeriod_(Blocks(format, 100)), maxPeriod_(Blocks(format, 4)),
      periodBytes_(fixedPeriod_), period_(maxPeriod_), messages_(messages), client_(client) {}

WaveStream::~WaveStream() = default;

void WaveStream::StartCardThread(const std::shared_ptr<WaveStream>& stream) {
    std::thread thread([stream] {
        platform::EnterRealTimeThread();
        stream->Run();
    });
    Lock lock(stream->mutex_);
    stream->cardThreadId_ = thread.get_id();
    stream->thread_ = std::move(thread);
}

MMRESULT WaveStream::CheckHeader(const WAVEHDR* header, DWORD_PTR size) const {
    if (closing_)
        return MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(WAVEHDR))
        return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveStream::Prepare(WAVEHDR* header, DWORD_PTR size) {
    Lock lock(mutex_);
    if (MMRESULT result = CheckHeader(header, size))
        return result;
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveStream::Unprepare(WAVEHDR* header, DWORD_PTR size) {
    Lock lock(mutex_);
    if (MMRESULT result = CheckHeader(header, size))
        return result;
    // Deliver clears this flag, not HandBackFront, so a header that has left queue_ is still
    // refused until its done notification is about to go out.
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveStream::Enqueue(WAVEHDR* header, DWORD_PTR size) {
    if (MMRESULT result = CheckHeader(header, size))
        return result;
    if (!(header->dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    if (!header->lpData && header->dwBufferLength > 0)
        return MMSYSERR_INVALPARAM;
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    queue_.push_back(header);
    Changed();
    return MMSYSERR_NOERROR;
}

DWORD WaveStream::ShortestBuffer(size_t first) const {
    DWORD shortest = 0;
    for (size_t i = first; i < queue_.size(); ++i)
        if (DWORD length = queue_[i]->dwBufferLength;
            length > 0 && (!shortest || length < shortest))
            shortest = length;
    return shortest;
}

// queue_ must not be empty. Raising queued_ here is what gives AwaitDelivered its target.
void WaveStream::HandBackFront() {
    outbox_.push_back({messages_.done, queue_.front()});
    queue_.pop_front();
    ++queued_;
    Changed();
}

MMRESULT WaveStream::Position(MMTIME* time, DWORD_PTR size) {
    Lock lock(mutex_);
    if (closing_)
        return MMSYSERR_INVALHANDLE;
    if (!time || size < sizeof(MMTIME))
        return MMSYSERR_INVALPARAM;
    const uint64_t position = ReportedPosition();
    switch (time->wType) {
    case TIME_SAMPLES:
        time->u.sample = DWORD(position / format_.nBlockAlign);
        break;
    case TIME_MS:
        // The product is 64 bits wide: at 176400 bytes per second, position 441000 gives 2500 ms.
        // The cast keeps the low 32 bits.
        time->u.ms = DWORD(position * 1000 / format_.nAvgBytesPerSec);
        break;
    default: // what the card cannot tell comes back in bytes
        time->wType = TIME_BYTES;
        time->u.cb = DWORD(position);
        break;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT WaveStream::Close() {
    Lock lock(mutex_);
    if (closing_)
        return MMSYSERR_INVALHANDLE;
    if (!queue_.empty())
        return WAVERR_STILLPLAYING;
    // A second Close is refused from here on, so thread_ is joined or detached just once.
    closing_ = true;
    bool onCardThread = OnCardThread();
    closedOnCardThread_ = onCardThread;
    Changed();
    // The card thread needs the lock to see closing_ and end; joining it with the lock held would
    // deadlock.
    lock.unlock();
    if (onCardThread) {
        // Called from a callback: the card thread sends the close notification
        // once the callback returns, and ends on its own.
        thread_.detach();
        return MMSYSERR_NOERROR;
    }
    thread_.join();
    client_.Notify(messages_.close, 0);
    return MMSYSERR_NOERROR;
}

void WaveStream::InterruptPeriod() {
    if (inFlight_)
        InterruptCard();
}

void WaveStream::AwaitCardIdle(Lock& lock) {
    if (!inFlight_)
        return;
    // While this count is above zero, Run sleeps instead of taking another period before the
    // waiter gets the lock back. The Changed at the end lets it go on.
    ++idleWaiters_;
    InterruptCard();
    changed_.wait(lock, [this] { return !inFlight_; });
    --idleWaiters_;
    Changed();
}

void WaveStream::AwaitDelivered(Lock& lock) {
    if (OnCardThread())
        return;
    // Notifications queued later do not lengthen the wait: with queued_ at 7 and delivered_ at 5,
    // two more deliveries end it.
    uint64_t target = queued_;
    changed_.wait(lock, [&] { return delivered_ >= target; });
}

void WaveStream::Deliver(Lock& lock) {
    if (outbox_.empty())
        return;
    while (!outbox_.empty()) {
        Note note = outbox_.front();
        outbox_.pop_front();
        // The program may poll the flag from its own thread; the release
        // orders the recorded bytes and count before it.
        std::atomic_ref(note.header->dwFlags)
            .store((note.header->dwFlags | WHDR_DONE) & ~WHDR_INQUEUE, std::memory_order_release);
        lock.unlock();
        client_.Notify(note.message, reinterpret_cast<DWORD_PTR>(note.header));
        lock.lock();
        // Counted after the callback has returned, so AwaitDelivered waits for the callback to
        // finish too. The header is not touched after Notify, as the program may already have
        // reused it.
        ++delivered_;
    }
    Changed();
}

void WaveStream::Changed() {
    doorbell_.fetch_add(1);
    if (cardAsleep_.load())
        platform::kernel::FutexWake(&doorbell_, 1, false);
    changed_.notify_all();
}

void WaveStream::AwaitChange(Lock& lock) {
    // Read under the lock, after Run found nothing to do, so a later change makes the word differ
    // from seen.
    uint32_t seen = doorbell_.load();
    cardAsleep_.store(1);
    lock.unlock();
    // Returns at once when a change came after the unlock.
    platform::kernel::FutexWait(&doorbell_, seen, platform::kernel::Deadline{}, false);
    lock.lock();
    cardAsleep_.store(0);
}

void WaveStream::Run() {
    Lock lock(mutex_);
    for (;;) {
        Deliver(lock);
        if (closing_)
            break;
        if (idleWaiters_ > 0) {
            AwaitChange(lock);
            continue;
        }
        if (!HasWork()) {
            if (!cardIdle_) {
                StopCard();
                cardIdle_ = true;
            }
            AwaitChange(lock);
            continue;
        }
        if (cardIdle_) {
            // A new schedule: the card's periods follow the program's buffers.
            cardIdle_ = false;
            DWORD wanted = std::clamp(ProgramBuffers(), fixedPeriod_, maxPeriod_);
            wanted -= wanted % format_.nBlockAlign;
            inFlight_ = true;
            lock.unlock();
            DWORD chosen = ChoosePeriod(wanted, fixedPeriod_);
            lock.lock();
            inFlight_ = false;
            chosen -= chosen % format_.nBlockAlign;
            periodBytes_ = std::clamp<DWORD>(chosen, format_.nBlockAlign, maxPeriod_);
            Changed();
            continue;
        }
        DWORD size = TakePeriod();
        bool moved = true;
        if (size > 0 || WaitsForCard()) {
            inFlight_ = true;
            lock.unlock();
            moved = Transfer(size);
            lock.lock();
            inFlight_ = false;
            Changed();
        }
        if (moved)
            Commit(size);
    }
    bool notifyClose = closedOnCardThread_;
    lock.unlock();
    if (notifyClose)
        client_.Notify(messages_.close, 0);
}

} // namespace wdmaud
