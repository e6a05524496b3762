#include "winmm/wave_streams.h"

#include <mutex>
#include <unordered_map>

namespace platform::winmm {
namespace {

// Concurrency: every member is used only under mutex_, which is never held
// across a call into a driver. Values are counted up and reused only after
// the counter wraps, skipping those still in use.
class HandleTable {
public:
    uintptr_t Reserve() {
        std::lock_guard lock(mutex_);
        do {
            next_ = next_ >= kLast ? kFirstHandle : next_ + kStep;
        } while (streams_.count(next_));
        streams_.emplace(next_, nullptr);
        return next_;
    }

    void Set(uintptr_t handle, std::shared_ptr<Stream> stream) {
        std::lock_guard lock(mutex_);
        auto found = streams_.find(handle);
        if (found != streams_.end())
            found->second = std::move(stream);
    }

    std::shared_ptr<Stream> Find(uintptr_t handle, Role role) {
        std::lock_guard lock(mutex_);
        auto found = streams_.find(handle);
        if (found == streams_.end() || !found->second || found->second->role != role)
            return nullptr;
        return found->second;
    }

    void Remove(uintptr_t handle) {
        std::lock_guard lock(mutex_);
        streams_.erase(handle);
    }

private:
    // Aligned like addresses, and within 32 bits for programs that keep them there.
    static constexpr uintptr_t kStep = 0x10;
    static constexpr uintptr_t kLast = 0xFFFFFFF0u - kStep;

    std::mutex mutex_;
    uintptr_t next_ = kFirstHandle - kStep;
    std::unordered_map<uintptr_t, std::shared_ptr<Stream>> streams_;
};

HandleTable& Table() {
    static auto* table = new HandleTable; // driver threads may use it to the end
    return *table;
}

} // namespace

uintptr_t ReserveHandle() {
    return Table().Reserve();
}

void SetHandle(uintptr_t handle, std::shared_ptr<Stream> stream) {
    Table().Set(handle, std::move(stream));
}

std::shared_ptr<Stream> FindStream(uintptr_t handle, Role role) {
    return Table().Find(handle, role);
}

void RemoveHandle(uintptr_t handle) {
    Table().Remove(handle);
}

} // namespace platform::winmm
