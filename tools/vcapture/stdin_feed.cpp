#include "stdin_feed.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

struct StdinFeed::Shared {
    std::mutex mutex;
    std::condition_variable room;
    std::deque<uint8_t> bytes;
    size_t capacity = 0;
    bool ended = false;
    std::string error;
    std::function<void(uint32_t)> arrived;
};

StdinFeed::StdinFeed(size_t capacity) : shared_(std::make_shared<Shared>()) {
    shared_->capacity = capacity;
}

StdinFeed::~StdinFeed() {
    OnArrival(nullptr);
}

void StdinFeed::LimitPipe() {
    // Not a pipe, or a kernel that refuses: nothing changes.
    if (shared_->capacity < 65536)
        fcntl(STDIN_FILENO, F_SETPIPE_SZ, int(shared_->capacity));
}

void StdinFeed::Start() {
    // Detached: a read of a pipe that never ends must not hold the exit.
    std::thread([shared = shared_] {
        uint8_t chunk[16384];
        for (;;) {
            size_t room = 0;
            {
                std::unique_lock lock(shared->mutex);
                shared->room.wait(lock, [&] { return shared->bytes.size() < shared->capacity; });
                room = shared->capacity - shared->bytes.size();
            }
            // No more than there is room for: what is read waits here, and a
            // short read-ahead is the point of a small capacity.
            ssize_t got = read(STDIN_FILENO, chunk, std::min(room, sizeof chunk));
            if (got < 0 && errno == EINTR)
                continue;
            std::lock_guard lock(shared->mutex);
            if (got <= 0) {
                if (got < 0)
                    shared->error = strerror(errno);
                shared->ended = true;
                return;
            }
            shared->bytes.insert(shared->bytes.end(), chunk, chunk + got);
            // Under the lock, so that a callback taken back is not called after.
            if (shared->arrived)
                shared->arrived(uint32_t(got));
        }
    }).detach();
}

void StdinFeed::OnArrival(std::function<void(uint32_t bytes)> arrived) {
    std::lock_guard lock(shared_->mutex);
    shared_->arrived = std::move(arrived);
    if (shared_->arrived)
        shared_->arrived(uint32_t(shared_->bytes.size()));
}

uint32_t StdinFeed::Take(uint8_t* into, uint32_t size, uint32_t block) {
    std::lock_guard lock(shared_->mutex);
    uint32_t count = uint32_t(std::min<size_t>(size, shared_->bytes.size()));
    // With 1003 bytes there, 4096 wanted and blocks of 4, 1000 go out and 3 wait for the rest of
    // their frame. After the end no rest will come, so the remainder goes out too; otherwise
    // drained() would never become true.
    if (count < size && block > 1 && !shared_->ended)
        count -= count % block;
    std::copy_n(shared_->bytes.begin(), count, into);
    shared_->bytes.erase(shared_->bytes.begin(), shared_->bytes.begin() + count);
    shared_->room.notify_one();
    return count;
}

bool StdinFeed::drained() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->ended && shared_->bytes.empty();
}

std::string StdinFeed::error() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->error;
}
