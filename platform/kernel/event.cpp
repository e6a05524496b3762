// Events: unnamed ones in the process's memory, named ones in a file of the
// root's objects folder that every holder maps (see named_objects.h).
#include "kernel/handles.h"
#include "kernel/last_error.h"
#include "kernel/named_objects.h"
#include "kernel/wait_state.h"

#include <platform/boundary.h>

#include <sys/mman.h>
#include <unistd.h>

namespace platform::kernel {
namespace {

// One class serves both forms. state_ points either at own_ or into the shared page, and shared_
// tells the wait functions and the destructor which. Since state_ may point into the object
// itself, an Event must stay at the address where it was built.
class Event final : public KernelObject {
public:
    // An unnamed event.
    Event(bool manualReset, bool initial) : KernelObject(ObjectKind::Event), state_(&own_) {
        own_.manualReset = manualReset;
        own_.signalled = initial ? 1 : 0;
    }

    // A named event whose state lives in a shared mapping.
    Event(NamedFile file, WaitState* sharedState)
        : KernelObject(ObjectKind::Event), state_(sharedState), shared_(true),
          file_(std::move(file)) {}

    ~Event() override {
        // An unnamed event has no page: its state is the own_ member, which goes with the object.
        if (shared_)
            munmap(Page(), kPayloadOffset + sizeof(WaitState));
        // file_ lets go of the name after the page is unmapped.
    }

    bool Waitable() const override { return true; }
    DWORD Wait(DWORD milliseconds) override {
        // Set before the wait rather than after it, so that nothing the wait itself records is
        // overwritten.
        SetError(ERROR_SUCCESS);
        return WaitFor(*state_, milliseconds, shared_);
    }
    void Set() { Signal(*state_, shared_); }
    void Reset() { Unsignal(*state_); }

private:
    // Steps back from the state to the start of the mapping, the address munmap needs. Meaningful
    // only when shared_ is set.
    void* Page() { return reinterpret_cast<char*>(state_) - kPayloadOffset; }

    WaitState own_{};
    WaitState* state_;
    bool shared_ = false;
    NamedFile file_;
};

// Must equal the length the destructor unmaps.
constexpr size_t kMappedSize = kPayloadOffset + sizeof(WaitState);

// Opens (or creates) the named event and returns a handle to it.
HANDLE AcquireNamedEvent(const char* name, bool create, bool manualReset, bool initial,
                         ACCESS_MASK access) {
    NamedFile file;
    DWORD error = AcquireNamed(
        name, NamedType::Event, create, sizeof(WaitState),
        [&](int fd) {
            // manualReset and initial go into the file through this callback only. The code below
            // never applies them to the mapped state; it takes that as it finds it.
            WaitState fresh{};
            fresh.manualReset = manualReset;
            fresh.signalled = initial ? 1 : 0;
            pwrite(fd, &fresh, sizeof fresh, kPayloadOffset);
        },
        &file);
    if (error) {
        SetLastError(error);
        return nullptr;
    }
    // Maps from the start of the file, header included, so the state lies kPayloadOffset bytes
    // into the page. MAP_SHARED makes a change by one process visible to the others.
    void* page = mmap(nullptr, kMappedSize, PROT_READ | PROT_WRITE, MAP_SHARED, file.fd, 0);
    if (page == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Read now, because file is moved into the event before the flag is needed.
    bool created = file.created;
    auto* state = reinterpret_cast<WaitState*>(static_cast<char*>(page) + kPayloadOffset);
    std::shared_ptr<Event> event;
    try {
        event = std::make_shared<Event>(std::move(file), state);
    } catch (...) {
        munmap(page, kMappedSize); // the event owns the page once it exists
        throw;
    }
    // Hands over the only reference. If no handle comes to hold it, the event is destroyed and its
    // destructor unmaps the page, so there is no munmap here.
    HANDLE handle = InsertHandle(std::move(event), access);
    // The handle is valid in both cases; the last error is how the caller learns whether the event
    // was already there.
    if (handle)
        SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return handle;
}

// The event a handle names, lent for one call that does not block.
Event* EventWithRight(const Borrowed& loan, ACCESS_MASK right) {
    // The returned pointer is borrowed from the loan, so callers keep the loan in a local variable
    // until they are done with the event.
    KernelObject* object = loan.object();
    // The kind must be checked before the static_cast below, which verifies nothing itself.
    if (!object || object->kind() != ObjectKind::Event) {
        SetError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!(loan.access() & right)) {
        SetError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return static_cast<Event*>(object);
}

} // namespace
} // namespace platform::kernel

using namespace platform::kernel;

PLATFORM_API HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState,
                                 LPCSTR lpName) {
    return platform::ValueAtBoundary<HANDLE>(nullptr, [&]() -> HANDLE {
        // A null name and an empty one both make an unnamed event, unlike in OpenEventA, where
        // each is an error of its own.
        if (lpName && *lpName)
            return AcquireNamedEvent(lpName, true, bManualReset, bInitialState, EVENT_ALL_ACCESS);
        HANDLE handle =
            InsertHandle(std::make_shared<Event>(bManualReset, bInitialState), EVENT_ALL_ACCESS);
        if (handle)
            SetLastError(ERROR_SUCCESS);
        return handle;
    });
}

PLATFORM_API HANDLE OpenEventA(DWORD dwDesiredAccess, BOOL, LPCSTR lpName) {
    return platform::ValueAtBoundary<HANDLE>(nullptr, [&]() -> HANDLE {
        if (!lpName) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (!*lpName) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        // Refuses the request if it holds even one bit outside the event rights and READ_CONTROL,
        // before the name is looked up.
        if (dwDesiredAccess & ~(EVENT_ALL_ACCESS | READ_CONTROL)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        // The requested rights become those of the handle. One opened without EVENT_MODIFY_STATE
        // is later turned away by SetEvent and ResetEvent with ERROR_ACCESS_DENIED.
        return AcquireNamedEvent(lpName, false, false, false, dwDesiredAccess);
    });
}

PLATFORM_API BOOL SetEvent(HANDLE hEvent) {
    return platform::ValueAtBoundary<BOOL>(FALSE, [&]() -> BOOL {
        // Declared before the event pointer and held to the end of the call, so the object cannot
        // go away while it is being signalled.
        Borrowed loan = BorrowHandle(hEvent);
        Event* event = EventWithRight(loan, EVENT_MODIFY_STATE);
        if (!event)
            return FALSE;
        event->Set();
        SetError(ERROR_SUCCESS);
        return TRUE;
    });
}

PLATFORM_API BOOL ResetEvent(HANDLE hEvent) {
    return platform::ValueAtBoundary<BOOL>(FALSE, [&]() -> BOOL {
        Borrowed loan = BorrowHandle(hEvent);
        // Resetting needs the same right as setting; EventWithRight has already recorded the error
        // when it returns null.
        Event* event = EventWithRight(loan, EVENT_MODIFY_STATE);
        if (!event)
            return FALSE;
        event->Reset();
        SetError(ERROR_SUCCESS);
        return TRUE;
    });
}
