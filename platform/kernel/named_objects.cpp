#include "kernel/named_objects.h"

#include <platform/root.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::kernel {
namespace {

// File names keep letters, digits, '-' and '_'; every other byte becomes %XX.
// Long names are cut and given a hash, and the header keeps the full name.
std::string FileNameFor(const char* name) {
    std::string file = "o.";
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_') {
            file += char(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            file += '%';
            file += hex[c >> 4];
            file += hex[c & 15];
        }
    }
    if (file.size() > 200) {
        uint64_t hash = 1469598103934665603ull; // FNV-1a
        for (const char* p = name; *p; ++p)
            hash = (hash ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
        char suffix[24];
        snprintf(suffix, sizeof suffix, "~%016llx", static_cast<unsigned long long>(hash));
        file.resize(180);
        file += suffix;
    }
    return file;
}

class NamespaceLock {
public:
    explicit NamespaceLock(const std::string& folder) {
        fd_ = open((folder + "/.namespace.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                error_ = errno;
                break;
            }
        }
    }
    ~NamespaceLock() {
        if (fd_ >= 0)
            close(fd_);
    }
    NamespaceLock(const NamespaceLock&) = delete;
    NamespaceLock& operator=(const NamespaceLock&) = delete;

    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

bool NobodyHolds(int fd) {
    return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

void TakeShared(int fd) {
    while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
}

DWORD Initialise(int fd, const char* name, NamedType type, uint64_t payload_size,
                 const std::function<void(int)>& init) {
    // Truncating to nothing first is what zero-fills a reused file.
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, off_t(kPayloadOffset + payload_size)) != 0)
        return ErrorFromErrno(errno);
    NamedHeader header{};
    header.magic = kNamedMagic;
    header.type = uint32_t(type);
    header.payload_size = payload_size;
    strncpy(header.name, name, MAX_PATH);
    if (pwrite(fd, &header, sizeof header, 0) != ssize_t(sizeof header))
        return ErrorFromErrno(errno ? errno : ENOSPC);
    if (init)
        init(fd);
    return ERROR_SUCCESS;
}

} // namespace

DWORD ErrorFromErrno(int error) {
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_GEN_FAILURE;
    }
}

DWORD AcquireNamed(const char* name, NamedType type, bool create, uint64_t payload_size,
                   const std::function<void(int fd)>& init, NamedFile* out) {
    if (strlen(name) > MAX_PATH)
        return ERROR_FILENAME_EXCED_RANGE;
    const Root& root = TheRoot();
    if (!root.ok)
        return ERROR_PATH_NOT_FOUND;
    NamespaceLock lock(root.objects);
    if (lock.error())
        return ErrorFromErrno(lock.error());

    std::string path = root.objects + "/" + FileNameFor(name);
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0)
        return ErrorFromErrno(errno);

    NamedFile file;
    file.fd = fd;
    file.path = path;
    if (NobodyHolds(fd)) {
        // No live holder: a fresh name, or the remains of processes that died.
        if (!create) {
            unlink(path.c_str());
            close(fd);
            return ERROR_FILE_NOT_FOUND;
        }
        if (DWORD error = Initialise(fd, name, type, payload_size, init)) {
            unlink(path.c_str());
            close(fd);
            return error;
        }
        TakeShared(fd);
        file.created = true;
        file.payload_size = payload_size;
    } else {
        TakeShared(fd);
        NamedHeader header{};
        if (pread(fd, &header, sizeof header, 0) != ssize_t(sizeof header) ||
            header.magic != kNamedMagic || header.type != uint32_t(type) ||
            strncmp(header.name, name, MAX_PATH) != 0) {
            close(fd);
            return ERROR_INVALID_HANDLE;
        }
        file.payload_size = header.payload_size;
    }
    *out = std::move(file);
    return ERROR_SUCCESS;
}

void ReleaseNamed(NamedFile& file) {
    if (file.fd < 0)
        return;
    const Root& root = TheRoot();
    NamespaceLock lock(root.objects);
    close(file.fd);
    file.fd = -1;
    int probe = open(file.path.c_str(), O_RDWR | O_CLOEXEC);
    if (probe >= 0) {
        if (NobodyHolds(probe))
            unlink(file.path.c_str());
        close(probe);
    }
}

} // namespace platform::kernel
