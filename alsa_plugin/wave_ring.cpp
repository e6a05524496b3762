#include "wave_ring.h"

#include <tools/devices.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace alsa_plugin {

int WaveRing::Open(const std::string& device, const WAVEFORMATEX& format, uint64_t bufferFrames,
                   uint64_t periodFrames, std::string* why) {
    Close();
    UINT id = 0;
    auto direction = playback_ ? tools::Direction::Out : tools::Direction::In;
    if (!tools::ChooseDevice(direction, device, &id, why))
        return -ENODEV;
    frameBytes_ = format.nBlockAlign;
    bufferFrames_ = bufferFrames;
    ring_.assign(size_t(bufferFrames * frameBytes_), 0);
    chunks_.clear();
    for (uint64_t offset = 0; offset < bufferFrames; offset += periodFrames) {
        Chunk chunk;
        chunk.offset = offset;
        chunk.frames = std::min(periodFrames, bufferFrames - offset);
        chunks_.push_back(chunk);
    }
    auto callback = reinterpret_cast<DWORD_PTR>(&WaveRing::Notify);
    auto instance = reinterpret_cast<DWORD_PTR>(this);
    MMRESULT result = playback_
                          ? waveOutOpen(&out_, id, &format, callback, instance, CALLBACK_FUNCTION)
                          : waveInOpen(&in_, id, &format, callback, instance, CALLBACK_FUNCTION);
    if (result != MMSYSERR_NOERROR) {
        out_ = nullptr;
        in_ = nullptr;
        *why = "cannot open \"" + device + "\": " + tools::ResultText(result);
        if (std::string hint = tools::NoCardChosenHint(result, device); !hint.empty())
            *why += "\n" + hint;
        return result == WAVERR_BADFORMAT ? -EINVAL : result == MMSYSERR_ALLOCATED ? -EBUSY : -EIO;
    }
    for (Chunk& chunk : chunks_) {
        chunk.header.lpData = reinterpret_cast<LPSTR>(ring_.data() + chunk.offset * frameBytes_);
        chunk.header.dwBufferLength = DWORD(chunk.frames * frameBytes_);
        result = playback_ ? waveOutPrepareHeader(out_, &chunk.header, sizeof chunk.header)
                           : waveInPrepareHeader(in_, &chunk.header, sizeof chunk.header);
        if (result != MMSYSERR_NOERROR) {
            *why = "cannot prepare a buffer: " + tools::ResultText(result);
            Close();
            return -EIO;
        }
    }
    Reset();
    return 0;
}

void WaveRing::Close() {
    if (!IsOpen())
        return;
    Reset();
    for (Chunk& chunk : chunks_) {
        if (playback_)
            waveOutUnprepareHeader(out_, &chunk.header, sizeof chunk.header);
        else
            waveInUnprepareHeader(in_, &chunk.header, sizeof chunk.header);
    }
    if (playback_)
        waveOutClose(out_);
    else
        waveInClose(in_);
    out_ = nullptr;
    in_ = nullptr;
}

void WaveRing::Reset() {
    if (IsOpen()) {
        counting_.store(false);
        if (playback_) {
            waveOutReset(out_);
            waveOutRestart(out_); // a paused stream stays paused across a reset
        } else {
            waveInReset(in_);
        }
        counting_.store(true);
    }
    for (Chunk& chunk : chunks_)
        chunk.header.dwBufferLength = DWORD(chunk.frames * frameBytes_);
    transferred_ = 0;
    next_ = 0;
    queuedEnd_ = 0;
    started_ = false;
    tailQueued_ = false;
    moved_.store(0, std::memory_order_release);
}

uint64_t WaveRing::End(uint64_t chunk) const {
    const Chunk& c = chunks_[chunk % chunks_.size()];
    return chunk / chunks_.size() * bufferFrames_ + c.offset + c.frames;
}

MMRESULT WaveRing::Queue(Chunk& chunk) {
    return playback_ ? waveOutWrite(out_, &chunk.header, sizeof chunk.header)
                     : waveInAddBuffer(in_, &chunk.header, sizeof chunk.header);
}

void WaveRing::Start(bool tail) {
    if (!IsOpen())
        return;
    started_ = true;
    if (!playback_) {
        // Every chunk is free at the start.
        while (next_ < chunks_.size())
            Queue(chunks_[next_++]);
        waveInStart(in_);
        return;
    }
    QueueWhole();
    if (tail && !tailQueued_ && queuedEnd_ < transferred_) {
        // The chunk being written goes out as far as it got; it is the last.
        Chunk& chunk = chunks_[next_ % chunks_.size()];
        uint64_t frames = transferred_ - queuedEnd_;
        chunk.header.dwBufferLength = DWORD(frames * frameBytes_);
        if (Queue(chunk) == MMSYSERR_NOERROR)
            queuedEnd_ += frames;
        tailQueued_ = true; // its full length comes back at the next reset
    }
}

void WaveRing::Pause(bool paused) {
    if (playback_ && out_)
        paused ? waveOutPause(out_) : waveOutRestart(out_);
}

void WaveRing::QueueWhole() {
    if (!started_ || tailQueued_)
        return;
    if (playback_) {
        while (End(next_) <= transferred_) {
            if (Queue(chunks_[next_ % chunks_.size()]) != MMSYSERR_NOERROR)
                break;
            queuedEnd_ = End(next_);
            ++next_;
        }
        return;
    }
    // A chunk is free again once the program has read the pass before.
    while (next_ >= chunks_.size() && End(next_ - chunks_.size()) <= transferred_) {
        if (Queue(chunks_[next_ % chunks_.size()]) != MMSYSERR_NOERROR)
            break;
        ++next_;
    }
}

void WaveRing::Copy(BYTE* data, uint64_t frames, bool intoRing) {
    while (frames > 0) {
        uint64_t at = transferred_ % bufferFrames_;
        uint64_t piece = std::min(frames, bufferFrames_ - at);
        BYTE* slot = ring_.data() + at * frameBytes_;
        size_t bytes = size_t(piece * frameBytes_);
        intoRing ? std::memcpy(slot, data, bytes) : std::memcpy(data, slot, bytes);
        data += bytes;
        frames -= piece;
        transferred_ += piece;
    }
    QueueWhole();
}

void WaveRing::Write(const BYTE* data, uint64_t frames) {
    Copy(const_cast<BYTE*>(data), frames, true);
}

void WaveRing::Read(BYTE* data, uint64_t frames) {
    Copy(data, frames, false);
}

void WaveRing::Wake() const {
    uint64_t one = 1;
    ssize_t ignored = write(wakeFd_, &one, sizeof one);
    (void)ignored;
}

// On the device's thread: counts what was played or recorded and wakes ALSA's
// poll. Buffers handed back by a reset are not counted.
void CALLBACK WaveRing::Notify(HDRVR, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
    if (message != WOM_DONE && message != WIM_DATA)
        return;
    auto* ring = reinterpret_cast<WaveRing*>(instance);
    const auto* header = reinterpret_cast<const WAVEHDR*>(p1);
    if (!ring->counting_.load())
        return;
    DWORD bytes = message == WOM_DONE ? header->dwBufferLength : header->dwBytesRecorded;
    ring->moved_.fetch_add(bytes / ring->frameBytes_, std::memory_order_acq_rel);
    ring->Wake();
}

} // namespace alsa_plugin
