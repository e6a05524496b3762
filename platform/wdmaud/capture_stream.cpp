/*
 * Fills the program's queued buffers with recorded audio, one period at a time. TakePeriod sizes
 * the next piece by the room left in the front buffer, Transfer has the card record into period_,
 * and Commit copies it over and hands the buffer back once full. Stop and Reset call AwaitCardIdle
 * before they touch the queue, and AwaitDelivered before they return.
 */
#include "wdmaud/capture_stream.h"

#include <algorithm>
#include <cstring>

namespace wdmaud {

CaptureStream::CaptureStream(const StreamClient& client, const WAVEFORMATEX& format,
                             std::unique_ptr<CardCapture> card)
    : WaveStream({WIM_OPEN, WIM_DATA, WIM_CLOSE}, client, format), card_(std::move(card)) {}

MMRESULT CaptureStream::AddBuffer(WAVEHDR* header, DWORD_PTR size) {
    Lock lock(mutex_);
    MMRESULT result = Enqueue(header, size);
    // The count doubles as the write offset in Commit, so an accepted buffer must start at 0.
    if (result == MMSYSERR_NOERROR)
        header->dwBytesRecorded = 0;
    return result;
}

MMRESULT CaptureStream::Start() {
    Lock lock(mutex_);
    if (closing_)
        return MMSYSERR_INVALHANDLE;
    started_ = true;
    Changed();
    return MMSYSERR_NOERROR;
}

MMRESULT CaptureStream::Stop() {
    Lock lock(mutex_);
    if (closing_)
        return MMSYSERR_INVALHANDLE;
    AwaitCardIdle(lock);
    started_ = false;
    if (!queue_.empty() && queue_.front()->dwBytesRecorded > 0)
        HandBackFront();
    AwaitDelivered(lock);
    return MMSYSERR_NOERROR;
}

MMRESULT CaptureStream::Reset() {
    Lock lock(mutex_);
    if (closing_)
        return MMSYSERR_INVALHANDLE;
    AwaitCardIdle(lock);
    started_ = false;
    while (!queue_.empty())
        HandBackFront();
    position_ = 0;
    AwaitDelivered(lock);
    return MMSYSERR_NOERROR;
}

bool CaptureStream::HasWork() const {
    return started_ && !queue_.empty();
}

DWORD CaptureStream::TakePeriod() {
    const WAVEHDR* header = queue_.front();
    // With 1,764-byte periods, a 4,000-byte buffer is filled in pieces of 1,764, 1,764 and 472.
    return std::min(periodBytes_, header->dwBufferLength - header->dwBytesRecorded);
}

bool CaptureStream::Transfer(DWORD size) {
    return card_->Record(period_.data(), size);
}

void CaptureStream::Commit(DWORD size) {
    WAVEHDR* header = queue_.front();
    if (size > 0)
        std::memcpy(header->lpData + header->dwBytesRecorded, period_.data(), size);
    header->dwBytesRecorded += size;
    position_ += size;
    // A zero-length buffer passes this test too (0 >= 0) and goes straight back.
    if (header->dwBytesRecorded >= header->dwBufferLength)
        HandBackFront();
}

} // namespace wdmaud
