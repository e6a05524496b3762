// The ALSA plugin's buffer over a wave device of the platform's wave API
// ("Virtual Device Playback" or "Virtual Device Record"): the ring of
// `bufferFrames` frames that ALSA programs write into (or read from), moved
// through the device in wave buffers of one period.
//
// Frames are counted from the last Reset. The program is at `position`, the
// frame it writes (reads) next, as its ALSA pointer says: Follow() is told of
// every move, so a rewind or a forward is seen at the next call. The device
// has played (recorded) `moved` frames.
//
// Playback: the ring is cut into chunks of one period (the last one takes
// what is left over, when the ring is no whole number of periods), each with a WAVEHDR of
// its own over the ring; a chunk goes to the device once it is whole, and
// what there is of the chunk being written goes out as a piece when the
// device has nothing else to play (the end of a stream, or an underrun), as a
// card would play it. The rest of that chunk follows once the piece is done.
// Recording: the wave buffers have memory of their own; each recorded buffer
// is copied into the ring as it comes back, so the ring keeps what was read
// until the device records over it (as a card's buffer does), and a short
// buffer (a host that has not refilled) leaves no hole.
//
// Threads: everything but the device's notifications runs on the program's
// thread under the PCM's lock. Notifications come on the device's own thread;
// they count what was played (copy what was recorded, into ring frames the
// program is not reading) and wake the poll descriptor, so no lock is shared
// with the device and a notification never waits.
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
    // bufferFrames in periods of periodFrames. 0, or a negative errno with
    // *why set.
    int Open(const std::string& device, const WAVEFORMATEX& format, uint64_t bufferFrames,
             uint64_t periodFrames, std::string* why);
    void Close();
    bool IsOpen() const { return out_ || in_; }

    // Hands every buffer back (playback stops at once) and counts from 0.
    void Reset();
    // Playback: queues every whole chunk the program has written. Recording:
    // starts the device with every buffer queued.
    void Start();
    // Playback: also sends what there is of the chunk being written, now
    // (`last`: the program writes no more, as in a drain) or once the device
    // has played everything else. Recording: gives the device back the
    // buffers it has handed in.
    void Keep(bool last);
    void Pause(bool paused);

    // The program's position. Playback: frames skipped forward play as
    // silence; a rewind takes back what the device does not have yet, and a
    // rewind over frames the device already has breaks the stream (Broken()).
    void Follow(uint64_t position);
    // The program writes (reads) the next `frames` from its position, at
    // most the ring's room (what it holds). Reading does not move the
    // position: the program's pointer does, through Follow().
    void Write(const BYTE* data, uint64_t frames);
    void Read(BYTE* data, uint64_t frames) const;

    uint64_t Position() const { return position_; }
    uint64_t Moved() const { return moved_.load(std::memory_order_acquire); }
    uint64_t BufferFrames() const { return bufferFrames_; }
    // Playback: a rewind over frames already sent. Recording: the device
    // recorded over frames the program had not read.
    bool Broken() const { return broken_.load(std::memory_order_acquire); }

private:
    struct Chunk {
        WAVEHDR header{};
        uint64_t offset = 0; // playback: in the ring, frames
        uint64_t frames = 0;
        std::vector<BYTE> memory; // recording: the buffer's own
    };

    static void CALLBACK Notify(HDRVR device, UINT message, DWORD_PTR instance, DWORD_PTR p1,
                                DWORD_PTR p2);
    // Calls piece(at, offset, bytes) for frames [from, from + frames) (counted
    // from the last Reset), cut where the ring wraps: `bytes` at byte `at` of
    // the ring, the `offset` bytes before them already handed out.
    template <class Piece> void Pieces(uint64_t from, uint64_t frames, Piece piece) const;
    // The chunk that holds ring frame `at`.
    size_t ChunkAt(uint64_t at) const;
    uint64_t End(uint64_t frame) const;
    // Sends ring frames [queuedEnd_, end) of one chunk.
    bool Send(uint64_t end);
    void Recorded(const WAVEHDR& header);
    MMRESULT Queue(Chunk& chunk);
    void Wake() const;

    const bool playback_;
    const int wakeFd_;
    HWAVEOUT out_ = nullptr; // the open device of one direction
    HWAVEIN in_ = nullptr;
    uint32_t frameBytes_ = 0;
    BYTE silence_ = 0;
    uint64_t bufferFrames_ = 0;
    uint64_t periodFrames_ = 0;
    std::vector<BYTE> ring_;
    std::vector<Chunk> chunks_;
    uint64_t position_ = 0;
    uint64_t queuedEnd_ = 0; // playback: frames sent to the device
    uint64_t queued_ = 0;    // recording: buffers added
    bool started_ = false;
    std::atomic<bool> counting_{true}; // false while a reset hands buffers back
    std::atomic<bool> broken_{false};
    std::atomic<uint64_t> moved_{0};
    std::atomic<uint64_t> handedIn_{0}; // recording: buffers the device gave back
    std::atomic<uint64_t> readFrom_{0}; // recording: the program's position, for the device
};

} // namespace alsa_plugin
