#include "kernel/handles.h"

#include "kernel/direct_handles.h"
#include "kernel/last_error.h"

#include <platform/boundary.h>

#include <sched.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace platform::kernel {

namespace {

constexpr uint64_t kLive = uint64_t(1) << 31;
constexpr uint64_t kLoans = kLive - 1;

// Handle values are (generation << 20 | slot + 1) << 2: never null, never a
// pseudo-handle, and a stale handle of a reused slot no longer matches.
constexpr uintptr_t kSlotBits = 20;
constexpr uintptr_t kGenerationMask = 0x7FF;
constexpr size_t kChunkSize = 1024;
constexpr size_t kChunks = 1023; // slots 0 .. 2^20 - 2

uint32_t GenerationOf(uint64_t state) {
    return uint32_t(state >> 32);
}

class HandleTable {
public:
    HANDLE Insert(ObjectRef object, ACCESS_MASK access) {
        std::lock_guard lock(mutex_);
        size_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else if (used_ < kChunks * kChunkSize) {
            index = used_++;
            if (!chunks_[index / kChunkSize].load())
                chunks_[index / kChunkSize].store(new HandleSlot[kChunkSize]);
        } else {
            return nullptr;
        }
        HandleSlot& slot = SlotAt(index);
        uint32_t generation = GenerationOf(slot.state.load());
        slot.object = object.get();
        slot.owner = std::move(object);
        slot.access = access;
        slot.state.store((uint64_t(generation) << 32) | kLive, std::memory_order_release);
        return reinterpret_cast<HANDLE>(
            (((uintptr_t(generation) & kGenerationMask) << kSlotBits) | (index + 1)) << 2);
    }

    // The slot a handle value points to, and the generation it names; null
    // for a value that cannot be a handle of the table.
    HandleSlot* SlotOf(HANDLE handle, uint32_t* generation) const {
        uintptr_t value = reinterpret_cast<uintptr_t>(handle);
        if ((value & 3) || value == 0)
            return nullptr;
        value >>= 2;
        uintptr_t index = value & ((uintptr_t(1) << kSlotBits) - 1);
        uintptr_t named = value >> kSlotBits;
        if (index == 0 || named > kGenerationMask || index - 1 >= kChunks * kChunkSize)
            return nullptr;
        HandleSlot* chunk = chunks_[(index - 1) / kChunkSize].load(std::memory_order_acquire);
        if (!chunk)
            return nullptr;
        *generation = uint32_t(named);
        return &chunk[(index - 1) % kChunkSize];
    }

    static bool Names(uint64_t state, uint32_t generation) {
        return (state & kLive) && (GenerationOf(state) & kGenerationMask) == generation;
    }

    Borrowed Borrow(HANDLE handle) {
        uint32_t generation = 0;
        HandleSlot* slot = SlotOf(handle, &generation);
        if (!slot)
            return {};
        LoanRecord* record = t_loanRecord;
        if (!record)
            record = ClaimLoanRecord();
        if (std::atomic<HandleSlot*>* cell = record ? PublishLoan(*record, slot) : nullptr) {
            if (Names(slot->state.load(), generation))
                return Borrowed(slot, cell);
            ReturnLoan(cell);
            return {};
        }
        return Borrowed(BorrowCounted(slot, generation), nullptr);
    }

    static HandleSlot* BorrowCounted(HandleSlot* slot, uint32_t generation) {
        uint64_t state = slot->state.load(std::memory_order_acquire);
        for (;;) {
            if (!Names(state, generation))
                return nullptr;
            if (slot->state.compare_exchange_weak(state, state + 1, std::memory_order_acquire))
                return slot;
        }
    }

    bool Remove(HANDLE handle) {
        ObjectRef last; // released after the lock, so a destructor may use the table
        {
            std::lock_guard lock(mutex_);
            uint32_t generation = 0;
            HandleSlot* slot = SlotOf(handle, &generation);
            // Only Insert and Remove change the live bit, both under the lock.
            if (!slot || !Names(slot->state.load(), generation))
                return false;
            slot->state.fetch_and(~kLive);
            AwaitLoanCells(slot);
            while ((slot->state.load(std::memory_order_acquire) & kLoans) != 0)
                sched_yield();
            last = std::move(slot->owner);
            slot->object = nullptr;
            slot->access = 0;
            uint32_t next = GenerationOf(slot->state.load()) + 1;
            slot->state.store(uint64_t(next) << 32, std::memory_order_release);
            free_.push_back(IndexOf(slot));
        }
        return true;
    }

private:
    HandleSlot& SlotAt(size_t index) {
        return chunks_[index / kChunkSize].load()[index % kChunkSize];
    }

    size_t IndexOf(const HandleSlot* slot) {
        for (size_t chunk = 0; chunk < kChunks; ++chunk) {
            const HandleSlot* first = chunks_[chunk].load();
            if (first && slot >= first && slot < first + kChunkSize)
                return chunk * kChunkSize + size_t(slot - first);
        }
        return 0;
    }

    std::mutex mutex_; // guards inserting and removing, never a lookup
    std::atomic<HandleSlot*> chunks_[kChunks] = {};
    size_t used_ = 0;
    std::vector<size_t> free_;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable; // outlives every static destructor
    return *table;
}

} // namespace

DWORD KernelObject::Wait(DWORD) {
    SetError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

HANDLE InsertHandle(ObjectRef object, ACCESS_MASK access) {
    HANDLE handle = Table().Insert(std::move(object), access);
    if (!handle)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return handle;
}

Borrowed BorrowHandle(HANDLE handle) {
    return Table().Borrow(handle);
}

HandleEntry LookupHandle(HANDLE handle) {
    Borrowed loan = BorrowHandle(handle);
    if (!loan.object())
        return {};
    return HandleEntry{loan.reference(), loan.access()};
}

bool RemoveHandle(HANDLE handle) {
    return Table().Remove(handle);
}

} // namespace platform::kernel

using namespace platform::kernel;

PLATFORM_API BOOL CloseHandle(HANDLE hObject) {
    return platform::ValueAtBoundary<BOOL>(FALSE, [&]() -> BOOL {
        if (IsDirectHandle(hObject)) { // files and snapshots: no table, no lock
            bool closed = CloseDirectHandle(hObject);
            SetLastError(closed ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
            return closed;
        }
        if (!RemoveHandle(hObject)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    });
}

namespace {

// A handle that names nothing or nothing waitable is invalid, one without
// SYNCHRONIZE is denied. An object that cannot be waited on answers its
// Wait with ERROR_INVALID_HANDLE itself, so a handle with the right needs one
// virtual call, not two.
DWORD CheckedWait(KernelObject* object, ACCESS_MASK access, DWORD milliseconds) {
    if (!object) {
        SetError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (!(access & SYNCHRONIZE)) {
        SetError(object->Waitable() ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return object->Wait(milliseconds);
}

} // namespace

PLATFORM_API DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    return platform::ValueAtBoundary<DWORD>(WAIT_FAILED, [&]() -> DWORD {
        if (dwMilliseconds == 0) {
            // A poll never blocks, so a loan is enough (a host watching its
            // channel polls in a loop).
            Borrowed loan = BorrowHandle(hHandle);
            return CheckedWait(loan.object(), loan.access(), 0);
        }
        // A reference of its own: the wait may last while another thread closes the handle.
        HandleEntry entry = LookupHandle(hHandle);
        return CheckedWait(entry.object.get(), entry.access, dwMilliseconds);
    });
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
