// The per-open values the driver stores at an open's instance address and gets
// back with every later message of the stream (or mixer). Values come from one
// process-wide counter and are never reused, so a stale value, or one of the
// other kind of object, names nothing.
#pragma once

#include <platform/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace wdmaud {

inline std::atomic<DWORD_PTR> g_nextInstanceValue{1};

template <class T> class InstanceTable {
public:
    DWORD_PTR Add(std::shared_ptr<T> item) {
        DWORD_PTR value = g_nextInstanceValue++;
        std::lock_guard lock(mutex_);
        items_.emplace(value, std::move(item));
        return value;
    }
    std::shared_ptr<T> Find(DWORD_PTR value) const {
        std::lock_guard lock(mutex_);
        auto found = items_.find(value);
        return found == items_.end() ? nullptr : found->second;
    }
    // Whether the value named something.
    bool Remove(DWORD_PTR value) {
        std::lock_guard lock(mutex_);
        return items_.erase(value) > 0;
    }

private:
    // Guards items_. Callers keep the shared_ptr they found, so an object
    // outlives its removal until the last message working on it returns.
    mutable std::mutex mutex_;
    std::unordered_map<DWORD_PTR, std::shared_ptr<T>> items_;
};

} // namespace wdmaud
