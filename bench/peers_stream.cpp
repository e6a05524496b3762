/*
 * Measures how long sound takes through other programs by carrying each piece's write time inside
 * its samples. Prime comes first, then Write runs on one thread while Read runs on another. The
 * two touch separate members, and the atomic ones let a caller poll progress meanwhile. Result
 * takes the reader's plain members, so it belongs after Read has returned and its thread is
 * joined.
 */
#include "peers_stream.h"

#include "stream_data.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace peers_bench {
namespace {

// A marker: two fixed words, then the write time and the piece's number,
// each in five words of 14 bits above 0x1000: never silent, never -32,768,
// so a server's float mixing gives them back unchanged.
constexpr uint16_t kMagic[2] = {0x4D41, 0x524B};
// Four bytes of fixed words, then ten for the time at offset 4 and ten for the number at offset
// 14.
constexpr size_t kMarkerBytes = 24;

// Five words of 14 bits hold 70, enough for a 64-bit value, lowest bits first: 20000 becomes
// 0x1E20, 0x1001, then 0x1000 three times.
void Encode(uint64_t value, char* at) {
    for (int word = 0; word < 5; ++word) {
        uint16_t bits = uint16_t(0x1000 + ((value >> (14 * word)) & 0x3FFF));
        memcpy(at + 2 * word, &bits, 2);
    }
}

uint64_t Decode(const char* at) {
    uint64_t value = 0;
    for (int word = 0; word < 5; ++word) {
        uint16_t bits;
        memcpy(&bits, at + 2 * word, 2);
        value |= uint64_t(bits - 0x1000) << (14 * word);
    }
    return value;
}

int64_t Now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A pipe may take only part of the data, so each turn goes on from where the last write stopped.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t done = write(fd, data, size);
        if (done <= 0)
            return false;
        data += done;
        size -= size_t(done);
    }
    return true;
}

} // namespace

bool MarkedStream::Prime(int fd, int timeoutMs) const {
    std::string silence(kPieceBytes, '\0');
    if (!WriteAll(fd, silence.data(), silence.size()))
        return false;
    for (int waited = 0; waited < timeoutMs; ++waited) {
        int queued = 0;
        // FIONREAD gives the bytes still unread in the pipe; where the call itself fails, the wait
        // ends as a success.
        if (ioctl(fd, FIONREAD, &queued) != 0 || queued == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void MarkedStream::Write(int fd, double seconds) {
    const std::string pattern = desktop_test::Samples(kRate); // a whole number of pieces
    const int pieces = int(seconds * 100);
    timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    std::string piece(kPieceBytes, '\0');
    for (int n = 0; n < pieces + 20; ++n) {
        if (n < pieces) {
            piece.assign(pattern, size_t(n) * kPieceBytes % pattern.size(), kPieceBytes);
            memcpy(&piece[0], kMagic, sizeof kMagic);
            // Stamped just before the write, so time spent blocked on a full pipe counts as
            // latency.
            Encode(uint64_t(Now()), &piece[4]);
            Encode(uint64_t(n), &piece[14]);
        } else {
            piece.assign(kPieceBytes, '\0');
        }
        if (!WriteAll(fd, piece.data(), piece.size()))
            break;
        if (n < pieces) {
            written_ += kPieceBytes;
            // Raised only after the write, so AllArrived does not wait for a piece that failed to
            // go out.
            markersWritten_ = n + 1;
        }
        at.tv_nsec += 10000000;
        if (at.tv_nsec >= 1000000000) {
            at.tv_nsec -= 1000000000;
            ++at.tv_sec;
        }
        // An absolute deadline keeps the pace from drifting: after a slow write, the next pieces
        // follow without a pause until they have caught up.
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    }
    close(fd);
}

void MarkedStream::Read(int fd) {
    char chunk[65536];
    size_t scanned = 0; // markers are looked for from here, frame by frame
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) {
        int64_t now = Now();
        data_.append(chunk, size_t(got));
        received_ = data_.size();
        // The position outlives the chunk, so a marker cut by the end of one read is found once
        // its rest arrives. Markers in one chunk share its receipt time.
        for (; scanned + kMarkerBytes <= data_.size(); scanned += kFrameBytes) {
            if (memcmp(&data_[scanned], kMagic, sizeof kMagic) != 0)
                continue;
            int64_t sent = int64_t(Decode(&data_[scanned + 4]));
            latenciesMs_.push_back(double(now - sent) / 1e6);
            lastFound_ = int(Decode(&data_[scanned + 14]));
        }
    }
    close(fd);
}

Arrival MarkedStream::Result() const {
    // A recorder may write a WAV header first: it is no sound.
    size_t start = 0;
    // The eight bytes skipped are the "data" tag and its size field.
    if (data_.compare(0, 4, "RIFF") == 0 && data_.find("data") != std::string::npos)
        start = data_.find("data") + 8;
    Arrival arrival;
    arrival.latenciesMs = latenciesMs_;
    arrival.written = written_;
    arrival.arrived = desktop_test::Sound(data_.substr(start)).size();
    arrival.markersWritten = markersWritten_;
    return arrival;
}

} // namespace peers_bench
