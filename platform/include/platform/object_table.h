// The live objects behind one kind of handle, each handle being its object's
// address: a stale or made-up handle is refused instead of followed. An
// internal header of the platform's services.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform {

template <class Handle, class Object> class ObjectTable {
public:
    Handle Insert(std::unique_ptr<Object> object) {
        auto handle = reinterpret_cast<Handle>(object.get());
        std::lock_guard guard(mutex_);
        objects_.emplace(handle, std::move(object));
        return handle;
    }

    // The object, or null for a handle the table does not hold.
    Object* Find(Handle handle) const {
        std::lock_guard guard(mutex_);
        auto it = objects_.find(handle);
        return it == objects_.end() ? nullptr : it->second.get();
    }

    // Takes the object out of the table; null for a handle it does not hold.
    std::unique_ptr<Object> Remove(Handle handle) {
        std::lock_guard guard(mutex_);
        auto it = objects_.find(handle);
        if (it == objects_.end())
            return nullptr;
        auto object = std::move(it->second);
        objects_.erase(it);
        return object;
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<Handle, std::unique_ptr<Object>> objects_;
};

} // namespace platform
