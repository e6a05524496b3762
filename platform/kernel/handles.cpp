#include "kernel/handles.h"

#include <unistd.h>

#include <mutex>
#include <shared_mutex>
#include <vector>

namespace platform::kernel {
namespace {

// Handle values are (generation << 20 | slot + 1) << 2: never null, never a
// pseudo-handle, and a stale handle of a reused slot no longer matches.
constexpr uintptr_t kSlotBits = 20;
constexpr uintptr_t kMaxSlots = (uintptr_t(1) << kSlotBits) - 1;
constexpr uintptr_t kGenerationMask = 0x7FF;

struct Slot {
    HandleEntry entry;
    uintptr_t generation = 0;
};

class HandleTable {
public:
    HANDLE Insert(ObjectRef object, ACCESS_MASK access) {
        std::unique_lock lock(mutex_);
        size_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else if (slots_.size() < kMaxSlots) {
            index = slots_.size();
            slots_.emplace_back();
        } else {
            return nullptr;
        }
        Slot& slot = slots_[index];
        slot.entry = HandleEntry{std::move(object), access};
        slot.generation = (slot.generation + 1) & kGenerationMask;
        return reinterpret_cast<HANDLE>(((slot.generation << kSlotBits) | (index + 1)) << 2);
    }

    HandleEntry Lookup(HANDLE handle) {
        std::shared_lock lock(mutex_);
        Slot* slot = Find(handle);
        return slot ? slot->entry : HandleEntry{};
    }

    bool Remove(HANDLE handle) {
        ObjectRef last; // released after the lock, so a destructor may use the table
        std::unique_lock lock(mutex_);
        Slot* slot = Find(handle);
        if (!slot)
            return false;
        last = std::move(slot->entry.object);
        slot->entry = {};
        free_.push_back(size_t(slot - slots_.data()));
        lock.unlock();
        return true;
    }

private:
    Slot* Find(HANDLE handle) {
        uintptr_t value = reinterpret_cast<uintptr_t>(handle);
        if (value & 3)
            return nullptr;
        value >>= 2;
        uintptr_t index = value & kMaxSlots;
        uintptr_t generation = value >> kSlotBits;
        if (index == 0 || index > slots_.size())
            return nullptr;
        Slot& slot = slots_[index - 1];
        if (!slot.entry.object || slot.generation != generation)
            return nullptr;
        return &slot;
    }

    std::shared_mutex mutex_;
    std::vector<Slot> slots_;
    std::vector<size_t> free_;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable; // outlives every static destructor
    return *table;
}

} // namespace

DWORD KernelObject::Wait(DWORD) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

HANDLE InsertHandle(ObjectRef object, ACCESS_MASK access) {
    HANDLE handle = Table().Insert(std::move(object), access);
    if (!handle)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return handle;
}

HandleEntry LookupHandle(HANDLE handle) {
    return Table().Lookup(handle);
}

bool RemoveHandle(HANDLE handle) {
    return Table().Remove(handle);
}

} // namespace platform::kernel

using namespace platform::kernel;

PLATFORM_API BOOL CloseHandle(HANDLE hObject) {
    if (!RemoveHandle(hObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

PLATFORM_API DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    HandleEntry entry = LookupHandle(hHandle);
    if (!entry.object || !entry.object->Waitable()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (!(entry.access & SYNCHRONIZE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return WAIT_FAILED;
    }
    return entry.object->Wait(dwMilliseconds);
}

PLATFORM_API void Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == INFINITE) {
        for (;;)
            pause();
    }
    timespec duration{time_t(dwMilliseconds / 1000), long(dwMilliseconds % 1000) * 1000000L};
    while (nanosleep(&duration, &duration) != 0) {
    }
}
