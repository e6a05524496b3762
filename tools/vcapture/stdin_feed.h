// Raw PCM from standard input, read ahead by a thread of its own into a
// bounded buffer, so that a data request never waits for the pipe: what has
// not arrived in time is silence, and a slow producer loses nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class StdinFeed {
public:
    // Reads up to `capacity` bytes ahead, never more.
    explicit StdinFeed(size_t capacity);
    // The reader may go on (a pipe that never ends), but calls nothing more.
    ~StdinFeed();
    StdinFeed(const StdinFeed&) = delete;
    StdinFeed& operator=(const StdinFeed&) = delete;

    // A pipe on standard input holds 64 KiB by default (a third of a second
    // of CD audio) before this feed: shrinks it to the capacity (a page at
    // least), for a short read-ahead.
    void LimitPipe();
    // Starts the reader.
    void Start();
    // Called with the count of every read as it arrives, on the reader's
    // thread (a live source's bytes to hand on at once), and at once with
    // what is there already; empty for none. Once this returns, a callback
    // replaced is no longer called.
    void OnArrival(std::function<void(uint32_t bytes)> arrived);
    // Copies what has arrived, up to size bytes: all of them, or, when fewer
    // are there, whole blocks of `block` bytes so that frames stay whole. The
    // count.
    uint32_t Take(uint8_t* into, uint32_t size, uint32_t block);
    // Whether standard input has ended and everything it gave was taken.
    bool drained() const;
    // Why reading failed, "" while it has not.
    std::string error() const;

private:
    struct Shared; // shared with the reader, which may outlive this object
    std::shared_ptr<Shared> shared_;
};
