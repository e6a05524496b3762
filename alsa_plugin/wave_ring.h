// The ALSA plugin's buffer as wave buffers: the ring of `bufferFrames` frames
// that ALSA programs write into (or read from) is cut into chunks of one
// period, each with a WAVEHDR of its own, and moved through a wave device of
// the platform's wave API ("Virtual Device Playback" or "Virtual Device
// Record").
//
// Frames are counted from the last Reset: `transferred` frames were written
// (read) by the program, the device has played (recorded) `moved`. Chunk a
// (counting every pass over the ring) covers frames [Start(a), End(a)).
//
// Threads: everything but the device's notifications runs on the program's
// thread under the PCM's lock. Notifications come on the device's own thread;
// they only add to `moved` (an atomic) and wake the poll descriptor, so no
// lock is shared with the device and a notification never waits.
#pragma once

#include <platform/wave.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace alsa_plugin {

class WaveRing {
public:
    WaveRing(bool playback, int wakeFd) : playback_(playback), wakeFd_(wakeFd) {}
    ~WaveRing() { Close(); }
    WaveRing(const WaveRing&) = delete;
    WaveRing& operator=(const WaveRing&) = delete;

    // Opens the device of that name for the format, with a ring of
    // bufferFrames in chunks of periodFrames. 0, or a negative errno with
    // *why set.
    int Open(const std::string& device, const WAVEFORMATEX& format, uint64_t bufferFrames,
             uint64_t periodFrames, std::string* why);
    void Close();
    bool IsOpen() const { return out_ || in_; }

    // Hands back every buffer (playback stops at once) and counts from 0.
    void Reset();
    // Playback: queues every whole chunk the program has written; with
    // `tail`, also the chunk it is writing now, as far as it got.
    // Recording: starts the device with every chunk queued.
    void Start(bool tail = false);
    void Pause(bool paused);

    // The program writes (reads) the next `frames`, at most the ring's room
    // (what it holds); then what became whole is queued (what is free again).
    void Write(const BYTE* data, uint64_t frames);
    void Read(BYTE* data, uint64_t frames);

    uint64_t Transferred() const { return transferred_; }
    uint64_t Moved() const { return moved_.load(std::memory_order_acquire); }
    // Playback: frames queued on the device.
    uint64_t Queued() const { return queuedEnd_; }
    uint64_t BufferFrames() const { return bufferFrames_; }

private:
    struct Chunk {
        WAVEHDR header{};
        uint64_t offset = 0; // in the ring, frames
        uint64_t frames = 0;
    };

    static void CALLBACK Notify(HDRVR device, UINT message, DWORD_PTR instance, DWORD_PTR p1,
                                DWORD_PTR p2);
    uint64_t End(uint64_t chunk) const;
    void QueueWhole();
    // Copies between the ring, from frame `transferred_` on, and the program.
    void Copy(BYTE* data, uint64_t frames, bool intoRing);
    MMRESULT Queue(Chunk& chunk);
    void Wake() const;

    const bool playback_;
    const int wakeFd_;
    HWAVEOUT out_ = nullptr; // the open device of one direction
    HWAVEIN in_ = nullptr;
    uint32_t frameBytes_ = 0;
    uint64_t bufferFrames_ = 0;
    std::vector<BYTE> ring_;
    std::vector<Chunk> chunks_;
    uint64_t transferred_ = 0;
    uint64_t next_ = 0;      // the next chunk to queue
    uint64_t queuedEnd_ = 0; // playback: frames queued, a tail included
    bool started_ = false;
    bool tailQueued_ = false;
    std::atomic<bool> counting_{true}; // false while a reset hands buffers back
    std::atomic<uint64_t> moved_{0};
};

} // namespace alsa_plugin
