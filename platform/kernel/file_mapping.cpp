// File mappings backed by the paging file: the shared sections of the root.
// A named one lives in a file of the root's objects folder (named_objects.h):
// zero-filled when it comes into being, the same bytes in every process, kept
// while any process holds a handle or a view, zero again after the last one let
// go. Views keep their mapping alive on their own, as on the real platform.
#include "kernel/handles.h"
#include "kernel/named_objects.h"

#include <platform/boundary.h>

#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace platform::kernel {
namespace {

constexpr uint64_t kAllocationGranularity = 65536;

class FileMapping final : public KernelObject {
public:
    // A section of this process alone.
    FileMapping(UniqueFd fd, uint64_t size)
        : KernelObject(ObjectKind::FileMapping), fd_(fd.get()), size_(size), baseOffset_(0),
          own_(std::move(fd)) {}

    // A named section, its bytes after the object file's header page.
    explicit FileMapping(NamedFile named)
        : KernelObject(ObjectKind::FileMapping), fd_(named.fd), size_(named.payloadSize),
          baseOffset_(kPayloadOffset), named_(std::move(named)) {}

    int fd() const { return fd_; }
    uint64_t size() const { return size_; }
    uint64_t base_offset() const { return baseOffset_; }

private:
    int fd_;
    uint64_t size_;
    uint64_t baseOffset_; // where the mapping's bytes begin in the file
    UniqueFd own_;        // the descriptor of a section of this process alone
    NamedFile named_;     // or the held name of a named one
};

struct View {
    std::shared_ptr<FileMapping> mapping;
    size_t length;
};

class ViewTable {
public:
    void Add(void* address, View view) {
        std::lock_guard lock(mutex_);
        views_[address] = std::move(view);
    }
    bool Remove(const void* address) {
        std::shared_ptr<FileMapping> last; // released after the lock
        std::lock_guard lock(mutex_);
        auto found = views_.find(address);
        if (found == views_.end())
            return false;
        munmap(const_cast<void*>(found->first), found->second.length);
        last = std::move(found->second.mapping);
        views_.erase(found);
        return true;
    }

private:
    std::mutex mutex_;
    std::map<const void*, View> views_;
};

ViewTable& Views() {
    static ViewTable* views = new ViewTable; // views may outlive static destructors
    return *views;
}

ACCESS_MASK MappingAccess(DWORD protect) {
    return protect == PAGE_READONLY ? (FILE_MAP_READ | STANDARD_RIGHTS_REQUIRED)
                                    : FILE_MAP_ALL_ACCESS;
}

} // namespace
} // namespace platform::kernel

using namespace platform::kernel;

PLATFORM_API HANDLE CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect,
                                       DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow,
                                       LPCSTR lpName) {
    return platform::ValueAtBoundary<HANDLE>(nullptr, [&]() -> HANDLE {
        uint64_t size = (uint64_t(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow;
        if (hFile != INVALID_HANDLE_VALUE) {
            SetLastError(ERROR_INVALID_HANDLE); // only sections of the paging file exist here
            return nullptr;
        }
        DWORD protect = flProtect & 0xFF;
        if ((protect != PAGE_READWRITE && protect != PAGE_READONLY) || size == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (lpName && *lpName) {
            NamedFile file;
            if (DWORD error =
                    AcquireNamed(lpName, NamedType::FileMapping, true, size, nullptr, &file)) {
                SetLastError(error);
                return nullptr;
            }
            bool created = file.created;
            HANDLE handle = InsertHandle(std::make_shared<FileMapping>(std::move(file)),
                                         MappingAccess(protect));
            if (handle)
                SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
            return handle;
        }
        platform::UniqueFd fd(memfd_create("section", MFD_CLOEXEC));
        if (!fd || ftruncate(fd.get(), off_t(size)) != 0) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        HANDLE handle = InsertHandle(std::make_shared<FileMapping>(std::move(fd), size),
                                     MappingAccess(protect));
        if (handle)
            SetLastError(ERROR_SUCCESS);
        return handle;
    });
}

PLATFORM_API HANDLE OpenFileMappingA(DWORD dwDesiredAccess, BOOL, LPCSTR lpName) {
    return platform::ValueAtBoundary<HANDLE>(nullptr, [&]() -> HANDLE {
        if (!lpName || !*lpName) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        NamedFile file;
        if (DWORD error = AcquireNamed(lpName, NamedType::FileMapping, false, 0, nullptr, &file)) {
            SetLastError(error);
            return nullptr;
        }
        HANDLE handle =
            InsertHandle(std::make_shared<FileMapping>(std::move(file)), dwDesiredAccess);
        if (handle)
            SetLastError(ERROR_SUCCESS);
        return handle;
    });
}

PLATFORM_API LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess,
                                  DWORD dwFileOffsetHigh, DWORD dwFileOffsetLow,
                                  SIZE_T dwNumberOfBytesToMap) {
    return platform::ValueAtBoundary<LPVOID>(nullptr, [&]() -> LPVOID {
        ACCESS_MASK granted = 0;
        auto mapping = LookupAs<FileMapping>(hFileMappingObject, ObjectKind::FileMapping, &granted);
        if (!mapping)
            return nullptr;
        // FILE_MAP_COPY shares its bit with the query right inside FILE_MAP_ALL_ACCESS,
        // so a view is copy-on-write only when that is all that was asked.
        bool copyOnWrite = dwDesiredAccess == FILE_MAP_COPY;
        bool write = copyOnWrite || (dwDesiredAccess & FILE_MAP_WRITE);
        ACCESS_MASK needed = (write && !copyOnWrite) ? FILE_MAP_WRITE : FILE_MAP_READ;
        if (!(granted & needed) ||
            !(dwDesiredAccess & (FILE_MAP_READ | FILE_MAP_WRITE | FILE_MAP_COPY))) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        uint64_t offset = (uint64_t(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
        if (offset % kAllocationGranularity != 0) {
            SetLastError(ERROR_MAPPED_ALIGNMENT);
            return nullptr;
        }
        if (offset >= mapping->size() || dwNumberOfBytesToMap > mapping->size() - offset) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        size_t length =
            dwNumberOfBytesToMap ? dwNumberOfBytesToMap : size_t(mapping->size() - offset);
        int protection = PROT_READ | (write ? PROT_WRITE : 0);
        int flags = copyOnWrite ? MAP_PRIVATE : MAP_SHARED;
        void* address = mmap(nullptr, length, protection, flags, mapping->fd(),
                             off_t(mapping->base_offset() + offset));
        if (address == MAP_FAILED) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        try {
            Views().Add(address, View{std::move(mapping), length});
        } catch (...) {
            munmap(address, length); // not a view until the table holds it
            throw;
        }
        SetLastError(ERROR_SUCCESS);
        return address;
    });
}

PLATFORM_API BOOL UnmapViewOfFile(LPCVOID lpBaseAddress) {
    return platform::ValueAtBoundary<BOOL>(FALSE, [&]() -> BOOL {
        if (!Views().Remove(lpBaseAddress)) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    });
}
