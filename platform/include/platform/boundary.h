// The boundary kit: what every C entry point of the platform and the code
// around it need so that no exception crosses into a C caller and no key or
// handle leaks on an early return.
#pragma once

#include <platform/com.h>
#include <platform/kernel.h>
#include <platform/mmsystem.h>
#include <platform/registry.h>

#include <unistd.h>

#include <new>
#include <utility>

namespace platform {

// Runs an entry point's body that answers a status code (LSTATUS, MMRESULT):
// an exception becomes outOfMemory for an allocation failure, else failure.
template <class Status, class Body>
Status StatusAtBoundary(Status outOfMemory, Status failure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc&) {
        return outOfMemory;
    } catch (...) {
        return failure;
    }
}

// The families of status codes: the registry's, the multimedia one, COM's,
// and a system error code (ERROR_*) that the entry point then reports through
// the last error.
template <class Body> LSTATUS RegistryEntry(Body&& body) noexcept {
    return StatusAtBoundary<LSTATUS>(ERROR_OUTOFMEMORY, ERROR_REGISTRY_IO_FAILED,
                                     std::forward<Body>(body));
}
template <class Body> MMRESULT MultimediaEntry(Body&& body) noexcept {
    return StatusAtBoundary<MMRESULT>(MMSYSERR_NOMEM, MMSYSERR_ERROR, std::forward<Body>(body));
}
template <class Body> HRESULT ComEntry(Body&& body) noexcept {
    return StatusAtBoundary<HRESULT>(E_OUTOFMEMORY, E_UNEXPECTED, std::forward<Body>(body));
}
template <class Body> DWORD ErrorCodeEntry(Body&& body) noexcept {
    return StatusAtBoundary<DWORD>(ERROR_NOT_ENOUGH_MEMORY, ERROR_INTERNAL_ERROR,
                                   std::forward<Body>(body));
}

// Runs an entry point's body that answers a value and reports through the last
// error (BOOL, HANDLE, HWND, a count): an exception answers failure, with the
// last error ERROR_NOT_ENOUGH_MEMORY for an allocation failure, else
// ERROR_INTERNAL_ERROR.
template <class Value, class Body> Value ValueAtBoundary(Value failure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        SetLastError(ERROR_INTERNAL_ERROR);
    }
    return failure;
}

// Runs the body of an entry point that answers nothing (void): an exception
// leaves the last error as ValueAtBoundary sets it.
template <class Body> void CallAtBoundary(Body&& body) noexcept {
    ValueAtBoundary<bool>(false, [&] {
        std::forward<Body>(body)();
        return true;
    });
}

// An open registry key, closed when it goes out of scope. The predefined keys
// may be held too: closing them does nothing.
class UniqueKey {
public:
    UniqueKey() = default;
    explicit UniqueKey(HKEY key) : key_(key) {}
    ~UniqueKey() { reset(); }
    UniqueKey(UniqueKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
    UniqueKey& operator=(UniqueKey&& other) noexcept {
        if (this != &other) {
            reset();
            key_ = std::exchange(other.key_, nullptr);
        }
        return *this;
    }
    UniqueKey(const UniqueKey&) = delete;
    UniqueKey& operator=(const UniqueKey&) = delete;

    // For the out parameter of RegOpenKeyExA and RegCreateKeyExA.
    HKEY* out() {
        reset();
        return &key_;
    }
    HKEY get() const { return key_; }
    explicit operator bool() const { return key_ != nullptr; }
    void reset() {
        if (key_)
            RegCloseKey(std::exchange(key_, nullptr));
    }

private:
    HKEY key_ = nullptr;
};

// An open kernel handle, closed when it goes out of scope.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    HANDLE release() { return std::exchange(handle_, nullptr); }
    void reset(HANDLE handle = nullptr) {
        if (handle_)
            CloseHandle(handle_);
        handle_ = handle;
    }

private:
    HANDLE handle_ = nullptr;
};

// An open file descriptor of the system below, closed when it goes out of
// scope: for what the platform opens on the way to one of its own objects.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

} // namespace platform
