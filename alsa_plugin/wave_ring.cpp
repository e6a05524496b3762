#include "wave_ring.h"

#include "wave_device.h"

#include <morlenk/card_choice_text.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace alsa_plugin {

int WaveRing::Open(const std::string& device, const WAVEFORMATEX& format, uint64_t bufferFrames,
                   uint64_t periodFrames, std::string* why) {
    Close();
    UINT id = 0;
    if (!FindWaveDevice(playback_, device, &id, why))
        return -ENODEV;
    frameBytes_ = format.nBlockAlign;
    silence_ = format.wBitsPerSample == 8 ? 0x80 : 0;
    bufferFrames_ = bufferFrames;
    periodFrames_ = periodFrames;
    ring_.assign(size_t(bufferFrames * frameBytes_), silence_);
    chunks_.clear();
    // What is left at the ring's end, less than a period, joins the last
    // chunk: the device gets whole periods, never a sliver of a buffer (a
    // card behind it would follow the shortest).
    const uint64_t count = std::max<uint64_t>(bufferFrames / periodFrames, 1);
    for (uint64_t i = 0; i < count; ++i) {
        Chunk chunk;
        chunk.offset = i * periodFrames;
        chunk.frames = i + 1 < count ? periodFrames : bufferFrames - chunk.offset;
        if (!playback_)
            chunk.memory.assign(size_t(chunk.frames * frameBytes_), 0);
        chunks_.push_back(std::move(chunk));
    }
    auto callback = reinterpret_cast<DWORD_PTR>(&WaveRing::Notify);
    auto instance = reinterpret_cast<DWORD_PTR>(this);
    MMRESULT result = playback_
                          ? waveOutOpen(&out_, id, &format, callback, instance, CALLBACK_FUNCTION)
                          : waveInOpen(&in_, id, &format, callback, instance, CALLBACK_FUNCTION);
    if (result != MMSYSERR_NOERROR) {
        out_ = nullptr;
        in_ = nullptr;
        *why = "cannot open \"" + device + "\": " + ResultText(result);
        if (std::string hint = morlenk::NoCardChosenHint(result, device); !hint.empty())
            *why += "\n" + hint;
        return result == WAVERR_BADFORMAT ? -EINVAL : result == MMSYSERR_ALLOCATED ? -EBUSY : -EIO;
    }
    for (Chunk& chunk : chunks_) {
        BYTE* data = playback_ ? ring_.data() + chunk.offset * frameBytes_ : chunk.memory.data();
        chunk.header.lpData = reinterpret_cast<LPSTR>(data);
        chunk.header.dwBufferLength = DWORD(chunk.frames * frameBytes_);
        result = playback_ ? waveOutPrepareHeader(out_, &chunk.header, sizeof chunk.header)
                           : waveInPrepareHeader(in_, &chunk.header, sizeof chunk.header);
        if (result != MMSYSERR_NOERROR) {
            *why = "cannot prepare a buffer: " + ResultText(result);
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
        if (playback_) {
            // Send points a header at what it sends; it is unprepared as it
            // was prepared, over its whole chunk.
            chunk.header.lpData =
                reinterpret_cast<LPSTR>(ring_.data() + chunk.offset * frameBytes_);
            chunk.header.dwBufferLength = DWORD(chunk.frames * frameBytes_);
            waveOutUnprepareHeader(out_, &chunk.header, sizeof chunk.header);
        } else {
            waveInUnprepareHeader(in_, &chunk.header, sizeof chunk.header);
        }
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
    position_ = 0;
    queuedEnd_ = 0;
    queued_ = 0;
    started_ = false;
    broken_.store(false);
    moved_.store(0, std::memory_order_release);
    handedIn_.store(0, std::memory_order_release);
    readFrom_.store(0, std::memory_order_release);
}

size_t WaveRing::ChunkAt(uint64_t at) const {
    return size_t(std::min<uint64_t>(at / periodFrames_, chunks_.size() - 1));
}

// The end of the chunk that holds `frame`.
uint64_t WaveRing::End(uint64_t frame) const {
    uint64_t at = frame % bufferFrames_;
    const Chunk& chunk = chunks_[ChunkAt(at)];
    return frame - at + chunk.offset + chunk.frames;
}

MMRESULT WaveRing::Queue(Chunk& chunk) {
    return playback_ ? waveOutWrite(out_, &chunk.header, sizeof chunk.header)
                     : waveInAddBuffer(in_, &chunk.header, sizeof chunk.header);
}

bool WaveRing::Send(uint64_t end) {
    uint64_t at = queuedEnd_ % bufferFrames_;
    Chunk& chunk = chunks_[ChunkAt(at)];
    chunk.header.lpData = reinterpret_cast<LPSTR>(ring_.data() + at * frameBytes_);
    chunk.header.dwBufferLength = DWORD((end - queuedEnd_) * frameBytes_);
    if (Queue(chunk) != MMSYSERR_NOERROR)
        return false;
    queuedEnd_ = end;
    return true;
}

void WaveRing::Start() {
    if (!IsOpen())
        return;
    started_ = true;
    if (!playback_) {
        while (queued_ < chunks_.size())
            Queue(chunks_[queued_++]);
        waveInStart(in_);
        return;
    }
    Keep(false);
}

void WaveRing::Keep(bool last) {
    if (!started_)
        return;
    if (!playback_) {
        // A buffer handed in has been copied into the ring: it can record again.
        while (queued_ < handedIn_.load(std::memory_order_acquire) + chunks_.size())
            if (Queue(chunks_[queued_++ % chunks_.size()]) != MMSYSERR_NOERROR)
                break;
        return;
    }
    // A chunk's header is free at the chunk's start (its pass before was
    // played, or the program could not have written over it), or once
    // everything sent is done (a piece of it included).
    while (queuedEnd_ < position_) {
        bool idle = Moved() >= queuedEnd_;
        uint64_t at = queuedEnd_ % bufferFrames_;
        if (chunks_[ChunkAt(at)].offset != at && !idle)
            break;
        uint64_t end = End(queuedEnd_);
        if (end > position_) {
            if (!last && !idle)
                break;
            end = position_; // a piece: the device has nothing else to play
        }
        if (!Send(end))
            break;
    }
}

void WaveRing::Pause(bool paused) {
    if (playback_ && out_)
        paused ? waveOutPause(out_) : waveOutRestart(out_);
}

void WaveRing::Follow(uint64_t position) {
    if (position == position_)
        return;
    if (!playback_) {
        // Read frames are kept until the device records over them.
        position_ = position;
        readFrom_.store(position, std::memory_order_release);
        return;
    }
    if (position < position_) {
        // What the device has cannot be taken back.
        if (position < queuedEnd_)
            broken_.store(true, std::memory_order_release);
        position_ = std::max(position, queuedEnd_);
        return;
    }
    // Frames skipped forward play as silence.
    Pieces(position_, position - position_, [&](size_t at, size_t, size_t bytes) {
        std::memset(ring_.data() + at, silence_, bytes);
    });
    position_ = position;
    Keep(false);
}

template <class Piece> void WaveRing::Pieces(uint64_t from, uint64_t frames, Piece piece) const {
    for (uint64_t done = 0; done < frames;) {
        uint64_t at = (from + done) % bufferFrames_;
        uint64_t count = std::min(frames - done, bufferFrames_ - at);
        piece(size_t(at * frameBytes_), size_t(done * frameBytes_), size_t(count * frameBytes_));
        done += count;
    }
}

void WaveRing::Write(const BYTE* data, uint64_t frames) {
    Pieces(position_, frames, [&](size_t at, size_t offset, size_t bytes) {
        std::memcpy(ring_.data() + at, data + offset, bytes);
    });
    position_ += frames;
    Keep(false);
}

void WaveRing::Read(BYTE* data, uint64_t frames) const {
    Pieces(position_, frames, [&](size_t at, size_t offset, size_t bytes) {
        std::memcpy(data + offset, ring_.data() + at, bytes);
    });
}

void WaveRing::Wake() const {
    uint64_t one = 1;
    ssize_t ignored = write(wakeFd_, &one, sizeof one);
    (void)ignored;
}

// On the device's thread: a recorded buffer goes into the ring after what is
// there, unless that would write over frames the program has not read (an
// overrun: the program sees it and starts again).
void WaveRing::Recorded(const WAVEHDR& header) {
    uint64_t frames = header.dwBytesRecorded / frameBytes_;
    uint64_t moved = moved_.load(std::memory_order_relaxed);
    if (moved + frames > readFrom_.load(std::memory_order_acquire) + bufferFrames_) {
        broken_.store(true, std::memory_order_release);
    } else {
        const BYTE* data = reinterpret_cast<const BYTE*>(header.lpData);
        Pieces(moved, frames, [&](size_t at, size_t offset, size_t bytes) {
            std::memcpy(ring_.data() + at, data + offset, bytes);
        });
        moved_.store(moved + frames, std::memory_order_release);
    }
    handedIn_.fetch_add(1, std::memory_order_acq_rel);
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
    if (message == WIM_DATA)
        ring->Recorded(*header);
    else
        ring->moved_.fetch_add(header->dwBufferLength / ring->frameBytes_,
                               std::memory_order_acq_rel);
    ring->Wake();
}

} // namespace alsa_plugin
