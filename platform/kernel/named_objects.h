// Named kernel objects of the root: one file per name in the root's objects
// folder (tmpfs). Every process that holds the object keeps a shared flock on
// its file, so the kernel itself tells whether any holder is still alive, even
// one that died without closing. Creating, opening and letting go of a name
// happen under one exclusive lock of the folder, so they never interleave; the
// wait for it is bounded, and a create first removes the files of objects
// that nobody holds any more. At exit a process lets go of what it still holds.
#pragma once

#include <platform/kernel.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace platform::kernel {

enum class NamedType : uint32_t { Event = 1, FileMapping = 2 };

// The first page of every object file. Payloads start at kPayloadOffset.
struct NamedHeader {
    uint32_t magic;
    uint32_t type;
    uint64_t payloadSize;
    char name[MAX_PATH + 1];
};
inline constexpr uint32_t kNamedMagic = 0x4F4E4C50; // "PLNO"
inline constexpr size_t kPayloadOffset = 4096;
static_assert(sizeof(NamedHeader) <= kPayloadOffset);

struct NamedFile;

// Lets go of an object; the file goes when no process holds it any more.
// Allocates nothing, so destructors may call it.
void ReleaseNamed(NamedFile& file) noexcept;

// An object held by this process, let go of when it goes out of scope.
struct NamedFile {
    int fd = -1; // holds the shared flock while the object is held
    std::string path;
    bool created = false; // this call brought the object into being
    uint64_t payloadSize = 0;

    NamedFile() = default;
    NamedFile(NamedFile&& other) noexcept
        : fd(std::exchange(other.fd, -1)), path(std::move(other.path)), created(other.created),
          payloadSize(other.payloadSize) {}
    NamedFile& operator=(NamedFile&& other) noexcept {
        if (this != &other) {
            ReleaseNamed(*this);
            fd = std::exchange(other.fd, -1);
            path = std::move(other.path);
            created = other.created;
            payloadSize = other.payloadSize;
        }
        return *this;
    }
    NamedFile(const NamedFile&) = delete;
    NamedFile& operator=(const NamedFile&) = delete;
    ~NamedFile() { ReleaseNamed(*this); }
};

// Joins the live object of that name, or (create) brings a fresh one into
// being: payload zero-filled, then initialised by init while no other process
// can see it. Returns ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (no live object and
// not creating), ERROR_INVALID_HANDLE (the name is taken by another type) or
// another system error.
DWORD AcquireNamed(const char* name, NamedType type, bool create, uint64_t payloadSize,
                   const std::function<void(int fd)>& init, NamedFile* out);

// Maps a system error number onto the platform's error codes.
DWORD ErrorFromErrno(int error);

} // namespace platform::kernel
