// What the streams of both directions share: the queue of the program's
// headers, the notifications on their way to the program, the card thread
// that moves the audio one period at a time, and the hand-over of commands
// from the program's threads. A period is 10 ms of audio, or, on a card that
// follows the program, as long as the program's buffers at the start of each
// schedule (up to a quarter second), so the card thread wakes about once per
// buffer rather than a hundred times a second.
#pragma once

#include <platform/mmddk.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace wdmaud {

// Where a stream's notifications go: what its open description gave.
struct StreamClient {
    DWORD_PTR callback = 0;
    DWORD kind = DCB_NULL; // the DCB_ kind, from the open's flags
    HWAVE wave = nullptr;
    DWORD_PTR instance = 0;

    // Real-time safe as DriverCallback is: called on the card's thread.
    void Notify(UINT message, DWORD_PTR p1) const;
};

// The notifications of one direction.
struct StreamMessages {
    UINT open;
    UINT done;
    UINT close;
};

// Concurrency: every field below mutex_ is read and written only under it, and
// the headers of queue_ are the stream's while queued. The card thread takes a
// period under the lock, moves it through the back end without the lock
// (inFlight_), and commits it under the lock again. Commands that rearrange
// the queue first wait until no period is in flight (AwaitCardIdle), so a
// moved period always lands in the header it was taken from. Notifications
// are delivered by the card thread alone, one at a time, in the order they
// were queued, with the lock released, so a callback may call back into the
// stream; a header's WHDR_DONE is set just before its notification.
class WaveStream {
public:
    WaveStream(const StreamMessages& messages, const StreamClient& client,
               const WAVEFORMATEX& format);
    virtual ~WaveStream();
    WaveStream(const WaveStream&) = delete;
    WaveStream& operator=(const WaveStream&) = delete;

    // Starts the card thread, which keeps the stream alive until it ends.
    static void StartCardThread(const std::shared_ptr<WaveStream>& stream);
    // Sends the open notification, on the caller's thread.
    void NotifyOpen() const { client_.Notify(messages_.open, 0); }

    MMRESULT Prepare(WAVEHDR* header, DWORD_PTR size);
    MMRESULT Unprepare(WAVEHDR* header, DWORD_PTR size);
    MMRESULT Position(MMTIME* time, DWORD_PTR size);
    // WAVERR_STILLPLAYING while headers are queued. Otherwise the card
    // thread delivers what is left and ends, then the close notification is
    // sent (by the card thread itself when it is the caller).
    MMRESULT Close();

protected:
    using Lock = std::unique_lock<std::mutex>;

    // Under the lock: whether the card thread has a period to move.
    virtual bool HasWork() const = 0;
    // Under the lock: the program's buffers the card's period should follow,
    // in bytes (the shortest one queued ahead, so the period never outlasts
    // one of them).
    virtual DWORD ProgramBuffers() const = 0;
    // Without the lock, on the card thread, while the card is stopped: asks
    // the back end for periods of about `wanted` bytes (CardStream::ChoosePeriod).
    virtual DWORD ChoosePeriod(DWORD wanted, DWORD fixed) = 0;
    // Under the lock: the next period, taken from the queue; 0 when a header
    // is over without moving anything more.
    virtual DWORD TakePeriod() = 0;
    // Without the lock, on the card thread: moves the period through the back
    // end; false when interrupted (nothing moved).
    virtual bool Transfer(DWORD size) = 0;
    // Under the lock: the period taken last was moved.
    virtual void Commit(DWORD size) = 0;
    virtual void StopCard() = 0;
    virtual void InterruptCard() = 0;
    // Under the lock: whether Transfer is called even for an empty period,
    // to wait for the card (a card that buffers still plays what it took).
    virtual bool WaitsForCard() const { return false; }
    // Under the lock: the position WODM_GETPOS and WIDM_GETPOS report, in bytes.
    virtual uint64_t ReportedPosition() const { return position_; }

    // The helpers below run under the lock.

    // Checks a header given with a message: INVALHANDLE once the stream is
    // closing, INVALPARAM for a null header or a short size.
    MMRESULT CheckHeader(const WAVEHDR* header, DWORD_PTR size) const;
    // Queues a prepared header that is not queued yet.
    MMRESULT Enqueue(WAVEHDR* header, DWORD_PTR size);
    // The length of the shortest non-empty header from queue_[first] on; 0 if none.
    DWORD ShortestBuffer(size_t first) const;
    // Queues the done notification of the header at the front, which leaves the queue.
    void HandBackFront();
    // Wakes the card thread, and any thread awaiting the card, after a change.
    void Changed();
    // After the caller stopped the card itself (no period in flight): the next
    // period starts a new schedule, with periods chosen afresh.
    void CardStopped() { cardIdle_ = true; }
    // Cuts short the period in flight, if any.
    void InterruptPeriod();
    // Waits until no period is in flight; the card thread takes no new one
    // while the caller keeps the lock.
    void AwaitCardIdle(Lock& lock);
    // Waits until every notification queued so far was delivered, unless the
    // caller is the card thread (then they follow when its callback returns).
    void AwaitDelivered(Lock& lock);

    mutable std::mutex mutex_;
    std::deque<WAVEHDR*> queue_;
    uint64_t position_ = 0; // bytes moved since the open or the last reset
    bool closing_ = false;
    const WAVEFORMATEX format_;
    const DWORD fixedPeriod_;  // about 10 ms of audio, whole blocks
    const DWORD maxPeriod_;    // about a quarter second
    DWORD periodBytes_;        // this schedule's period, at most maxPeriod_
    std::vector<BYTE> period_; // the period in flight (maxPeriod_); the card thread's alone

private:
    struct Note {
        UINT message;
        WAVEHDR* header;
    };

    void Run();
    void Deliver(Lock& lock);
    // The card thread's sleep until the next change.
    void AwaitChange(Lock& lock);
    bool OnCardThread() const { return std::this_thread::get_id() == cardThreadId_; }

    const StreamMessages messages_;
    const StreamClient client_;
    // Program threads that wait for the card wait on changed_; the card
    // thread sleeps on the doorbell_ futex word, which every change rings,
    // with the lock released: unlike a condition variable's waiter, it takes
    // the lock back as an uncontended lock, so its next unlock makes no
    // system call. cardAsleep_ (set under the lock) spares a change the wake-up
    // call while the card thread is awake.
    std::condition_variable changed_;
    std::atomic<uint32_t> doorbell_{0};
    std::atomic<uint32_t> cardAsleep_{0};
    std::deque<Note> outbox_;
    uint64_t queued_ = 0;    // notifications queued so far
    uint64_t delivered_ = 0; // and delivered
    bool inFlight_ = false;
    int idleWaiters_ = 0;
    bool cardIdle_ = true; // the back end was stopped and not used since
    bool closedOnCardThread_ = false;
    std::thread::id cardThreadId_;
    std::thread thread_; // touched only by Launch and by the one Close
};

} // namespace wdmaud
