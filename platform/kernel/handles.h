// The process's handle table. A handle names a reference to a kernel object
// together with the access rights granted when it was made.
#pragma once

#include "kernel/handle_loans.h"

#include <platform/kernel.h>

#include <atomic>
#include <memory>

namespace platform::kernel {

enum class ObjectKind { Event, Thread, FileMapping };

class KernelObject {
public:
    explicit KernelObject(ObjectKind kind) : kind_(kind) {}
    virtual ~KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;

    ObjectKind kind() const { return kind_; }

    // Whether the object can be waited on, and the wait itself: WAIT_OBJECT_0,
    // WAIT_TIMEOUT, or WAIT_FAILED with the last error set. An object that
    // cannot be waited on keeps the base Wait, which fails with
    // ERROR_INVALID_HANDLE (WaitForSingleObject relies on it).
    virtual bool Waitable() const { return false; }
    virtual DWORD Wait(DWORD milliseconds);

private:
    ObjectKind kind_;
};

using ObjectRef = std::shared_ptr<KernelObject>;

struct HandleEntry {
    ObjectRef object;
    ACCESS_MASK access = 0;
};

// One slot of the table. state packs the slot's generation (high 32 bits), a
// live bit and the number of counted loans out. A loan is published in the
// borrowing thread's loan record (handle_loans.h) and then the slot's state is
// checked, or, for a thread without a record, taken with one compare-and-swap
// that also checks the generation and the live bit; either way a handle closed
// or reused meanwhile is never lent. Closing clears the live bit first, then
// waits for both kinds of loans to come back before it lets go of the object.
struct HandleSlot {
    std::atomic<uint64_t> state{0};
    KernelObject* object = nullptr;
    ACCESS_MASK access = 0;
    ObjectRef owner;
};

// A short, lock-free loan of the object a handle names, for calls that do not
// block (SetEvent runs in real-time paths). Closing the handle waits until
// every loan of it has been returned, so the object outlives the loan. A
// loan is usually a slot pointer published in the calling thread's own loan
// record (cell), which costs plain stores; without a record it is a count in
// the slot.
class Borrowed {
public:
    Borrowed() = default;
    Borrowed(HandleSlot* slot, std::atomic<HandleSlot*>* cell) : slot_(slot), cell_(cell) {}
    ~Borrowed() {
        if (!slot_)
            return;
        if (cell_)
            ReturnLoan(cell_);
        else
            slot_->state.fetch_sub(1, std::memory_order_release);
    }
    Borrowed(Borrowed&& other) noexcept : slot_(other.slot_), cell_(other.cell_) {
        other.slot_ = nullptr;
    }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;
    Borrowed& operator=(Borrowed&&) = delete;

    KernelObject* object() const { return slot_ ? slot_->object : nullptr; }
    ACCESS_MASK access() const { return slot_ ? slot_->access : 0; }
    // A reference of its own, to keep after the loan.
    ObjectRef reference() const { return slot_ ? slot_->owner : nullptr; }

private:
    HandleSlot* slot_ = nullptr;
    std::atomic<HandleSlot*>* cell_ = nullptr; // null: a counted loan
};

// Puts an object into the table; null (ERROR_NOT_ENOUGH_MEMORY) when full.
HANDLE InsertHandle(ObjectRef object, ACCESS_MASK access);

// The entry a handle names, as a reference of its own (for calls that block);
// an empty entry when it names nothing.
HandleEntry LookupHandle(HANDLE handle);

// A loan of the object a handle names; empty when it names nothing.
Borrowed BorrowHandle(HANDLE handle);

// The object a handle names when it is of the given kind, else null with
// ERROR_INVALID_HANDLE set.
template <class T>
std::shared_ptr<T> LookupAs(HANDLE handle, ObjectKind kind, ACCESS_MASK* access = nullptr) {
    HandleEntry entry = LookupHandle(handle);
    if (!entry.object || entry.object->kind() != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (access)
        *access = entry.access;
    return std::static_pointer_cast<T>(entry.object);
}

// Removes a handle; the object goes when its last reference does.
bool RemoveHandle(HANDLE handle);

} // namespace platform::kernel
