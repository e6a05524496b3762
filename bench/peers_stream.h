// A live source's stream for the benchmark against the sound servers: 10 ms
// pieces of 44.1 kHz 16-bit stereo, written at real time into one program's
// standard input, each led by a marker with its write time and number, and
// found again in what another program writes to its standard output. The
// samples are never silent, so the bytes that arrive are told from the
// silence a server adds around them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace peers_bench {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kFrameBytes = 4;
constexpr uint32_t kBytesPerSecond = kRate * kFrameBytes;
constexpr uint32_t kPieceBytes = kBytesPerSecond / 100; // 10 ms

// What one run of a stream gave.
struct Arrival {
    std::vector<double> latenciesMs; // write to receipt, one a marker found
    uint64_t written = 0;            // bytes of sound written
    uint64_t arrived = 0;            // bytes of sound that arrived (not silence)
    int markersWritten = 0;
};

class MarkedStream {
public:
    // Writes one piece of silence and waits until the program has read it:
    // its stream is open and reading. False after the time-out.
    bool Prime(int fd, int timeoutMs) const;
    // Writes `seconds` of pieces at real time from now, then a fifth of a
    // second of silence (a player's last period must be pushed out), and
    // closes fd. A write that fails ends it.
    void Write(int fd, double seconds);
    // Reads fd to its end, noting when each marker arrives.
    void Read(int fd);
    // Bytes read so far (silence included).
    uint64_t received() const { return received_; }
    // Whether the last piece's marker has arrived.
    bool AllArrived() const { return lastFound_ + 1 >= markersWritten_ && markersWritten_ > 0; }

    Arrival Result() const;

private:
    std::atomic<int> markersWritten_{0};
    std::atomic<int> lastFound_{-1};
    std::atomic<uint64_t> received_{0};
    uint64_t written_ = 0;
    std::string data_;
    std::vector<double> latenciesMs_;
};

} // namespace peers_bench
