#include "kernel/named_objects.h"

#include <platform/boundary.h>
#include <platform/root.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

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

// One process that holds a file's flock, as the kernel lists it.
struct LockHolder {
    int pid;
    bool exclusive;
};

// The holders of the flocks on the file fd (not the processes waiting for one).
std::vector<LockHolder> HoldersOf(int fd) {
    std::vector<LockHolder> holders;
    struct stat st {};
    std::unique_ptr<FILE, int (*)(FILE*)> locks(
        fstat(fd, &st) == 0 ? fopen("/proc/locks", "re") : nullptr, fclose);
    if (!locks)
        return holders;
    char line[256];
    while (fgets(line, sizeof line, locks.get())) {
        // "1: FLOCK  ADVISORY  WRITE 1234 00:1f:5678 0 EOF"; waiters read "1: -> FLOCK ..."
        char kind[16] = {}, access[16] = {};
        int pid = 0;
        unsigned majorNumber = 0, minorNumber = 0;
        unsigned long long inode = 0;
        if (sscanf(line, "%*d: %15s %*s %15s %d %x:%x:%llu", kind, access, &pid, &majorNumber,
                   &minorNumber, &inode) != 6 ||
            strcmp(kind, "FLOCK") != 0)
            continue;
        if (majorNumber == major(st.st_dev) && minorNumber == minor(st.st_dev) &&
            inode == st.st_ino)
            holders.push_back({pid, strcmp(access, "WRITE") == 0});
    }
    return holders;
}

// The processes that have the same file as fd open, once for every open
// (this one's fd not counted): slower than the lock table, but a busy machine
// cannot hide a process from it.
std::vector<int> OpenersOf(int fd) {
    std::vector<int> pids;
    struct stat target {};
    std::unique_ptr<DIR, int (*)(DIR*)> processes(opendir("/proc"), closedir);
    if (fstat(fd, &target) != 0 || !processes)
        return pids;
    const std::string self = std::to_string(getpid());
    const std::string ownFd = std::to_string(fd);
    while (dirent* process = readdir(processes.get())) {
        char* end = nullptr;
        long pid = strtol(process->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        std::string folder = std::string("/proc/") + process->d_name + "/fd";
        std::unique_ptr<DIR, int (*)(DIR*)> fds(opendir(folder.c_str()), closedir);
        if (!fds)
            continue; // gone meanwhile, or not ours to look at
        while (dirent* open = readdir(fds.get())) {
            struct stat st {};
            if (open->d_name[0] == '.' || (process->d_name == self && open->d_name == ownFd))
                continue;
            if (fstatat(dirfd(fds.get()), open->d_name, &st, 0) == 0 &&
                st.st_dev == target.st_dev && st.st_ino == target.st_ino)
                pids.push_back(int(pid));
        }
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

// How long a namespace operation waits for another process's; a process
// stopped while it holds the lock (SIGSTOP, a debugger) must not hang the rest.
constexpr int kNamespaceWaitMs = 5000;

int64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

class NamespaceLock {
public:
    // Allocates nothing, so that letting go of a name (in a destructor) cannot throw.
    explicit NamespaceLock(const std::string& folder) {
        char path[PATH_MAX];
        if (snprintf(path, sizeof path, "%s/.namespace.lock", folder.c_str()) >= int(sizeof path)) {
            error_ = ENAMETOOLONG;
            return;
        }
        fd_ = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        const int64_t deadline = MonotonicMs() + kNamespaceWaitMs;
        long pauseUs = 100;
        while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK) {
                error_ = errno;
                return;
            }
            if (MonotonicMs() >= deadline) {
                error_ = ETIMEDOUT;
                ReportHolder(folder);
                return;
            }
            usleep(useconds_t(pauseUs)); // uncontended, the first try succeeds
            pauseUs = std::min(pauseUs * 2, 20000L);
        }
        locked_ = true;
    }
    ~NamespaceLock() {
        if (fd_ >= 0)
            close(fd_);
    }
    NamespaceLock(const NamespaceLock&) = delete;
    NamespaceLock& operator=(const NamespaceLock&) = delete;

    int error() const { return error_; }
    bool locked() const { return locked_; }

private:
    void ReportHolder(const std::string& folder) const noexcept {
        std::string holder = "another process";
        try {
            // The table may hide a line while other locks change; a few readings.
            for (int reading = 0; reading < 8 && holder == "another process"; ++reading)
                for (const LockHolder& h : HoldersOf(fd_))
                    if (h.exclusive)
                        holder = "process " + std::to_string(h.pid);
        } catch (...) {
            // Out of memory: the report names no process.
        }
        fprintf(stderr,
                "platform: the named objects' lock in %s has been held by %s for over %d s "
                "(stopped or hung?); giving up\n",
                folder.c_str(), holder.c_str(), kNamespaceWaitMs / 1000);
    }

    int fd_ = -1;
    int error_ = 0;
    bool locked_ = false;
};

bool NobodyHolds(int fd) {
    return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

void TakeShared(int fd) {
    while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
}

// The object files this process holds (its locked descriptors), so that its
// exit lets go of every one: the last holder's exit removes the file.
struct HeldFiles {
    std::mutex mutex;
    std::map<int, std::string> paths; // by descriptor
};

HeldFiles& Held() {
    static HeldFiles* held = new HeldFiles; // used at exit, after static destructors began
    return *held;
}

// Unlinks path when nobody holds it any more; under the namespace lock.
void RemoveIfUnheld(const std::string& path) {
    int probe = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (probe < 0)
        return;
    if (NobodyHolds(probe))
        unlink(path.c_str());
    close(probe);
}

// At exit: the files that only this process holds go. Nothing is unmapped:
// other threads of the process (a sound card's) may still use the memory while
// it ends. The process lets go of each lock and then tries the file, as every
// other check does: the kernel's lock table, read as text, can miss a line on
// a busy machine, and a missed holder would lose a live object.
void LetGoOfEverythingAtExit() {
    HeldFiles& held = Held();
    std::lock_guard guard(held.mutex);
    if (held.paths.empty())
        return;
    const Root& root = TheRoot();
    NamespaceLock lock(root.objects);
    for (const auto& [fd, path] : held.paths) {
        flock(fd, LOCK_UN); // a second handle of this process still holds the file
        if (lock.locked())
            RemoveIfUnheld(path);
        close(fd);
    }
    held.paths.clear();
}

// Removes the object files that no live process holds: the remains of
// processes that died (SIGKILL) or ended without letting go. Runs under the
// namespace lock, so a file being created (already held) is never among them.
void RemoveLeftovers(const std::string& folder) {
    std::unique_ptr<DIR, int (*)(DIR*)> directory(opendir(folder.c_str()), closedir);
    if (!directory)
        return;
    while (dirent* entry = readdir(directory.get())) {
        if (strncmp(entry->d_name, "o.", 2) != 0)
            continue;
        RemoveIfUnheld(folder + "/" + entry->d_name);
    }
}

DWORD Initialise(int fd, const char* name, NamedType type, uint64_t payloadSize,
                 const std::function<void(int)>& init) {
    // Truncating to nothing first is what zero-fills a reused file.
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, off_t(kPayloadOffset + payloadSize)) != 0)
        return ErrorFromErrno(errno);
    NamedHeader header{};
    header.magic = kNamedMagic;
    header.type = uint32_t(type);
    header.payloadSize = payloadSize;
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
    case ETIMEDOUT:
        return ERROR_TIMEOUT;
    default:
        return ERROR_GEN_FAILURE;
    }
}

DWORD AcquireNamed(const char* name, NamedType type, bool create, uint64_t payloadSize,
                   const std::function<void(int fd)>& init, NamedFile* out) {
    if (strlen(name) > MAX_PATH)
        return ERROR_FILENAME_EXCED_RANGE;
    const Root& root = TheRoot();
    if (!root.ok)
        return ERROR_PATH_NOT_FOUND;
    NamespaceLock lock(root.objects);
    if (lock.error())
        return ErrorFromErrno(lock.error());
    if (create) // not on opens: the driver opens events on the sound card's thread
        RemoveLeftovers(root.objects);

    std::string path = root.objects + "/" + FileNameFor(name);
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600));
    if (!fd)
        return ErrorFromErrno(errno);

    NamedFile file;
    if (NobodyHolds(fd.get())) {
        // No live holder: a fresh name, or the remains of processes that died.
        if (!create) {
            unlink(path.c_str());
            return ERROR_FILE_NOT_FOUND;
        }
        if (DWORD error = Initialise(fd.get(), name, type, payloadSize, init)) {
            unlink(path.c_str());
            return error;
        }
        TakeShared(fd.get());
        file.created = true;
        file.payloadSize = payloadSize;
    } else {
        TakeShared(fd.get());
        NamedHeader header{};
        if (pread(fd.get(), &header, sizeof header, 0) != ssize_t(sizeof header) ||
            header.magic != kNamedMagic || header.type != uint32_t(type) ||
            strncmp(header.name, name, MAX_PATH) != 0)
            return ERROR_INVALID_HANDLE;
        file.payloadSize = header.payloadSize;
    }
    static std::once_flag atExit;
    std::call_once(atExit, [] { atexit(LetGoOfEverythingAtExit); });
    {
        std::lock_guard guard(Held().mutex);
        Held().paths[fd.get()] = path;
    }
    // Held from here on: the file lets go of it.
    file.fd = fd.release();
    file.path = std::move(path);
    *out = std::move(file);
    return ERROR_SUCCESS;
}

void ReleaseNamed(NamedFile& file) noexcept {
    if (file.fd < 0)
        return;
    HeldFiles& held = Held();
    std::lock_guard guard(held.mutex);
    if (!held.paths.erase(file.fd)) { // let go of at exit already
        file.fd = -1;
        return;
    }
    const Root& root = TheRoot();
    NamespaceLock lock(root.objects);
    close(file.fd);
    file.fd = -1;
    if (lock.locked()) // otherwise the file stays until a create meets it
        RemoveIfUnheld(file.path);
}

} // namespace platform::kernel

namespace platform {

namespace {

std::vector<int> Holders(const char* name, bool openFilesToo) {
    std::vector<int> pids;
    const Root& root = TheRoot();
    if (!name || !root.ok)
        return pids;
    UniqueFd fd(open((root.objects + "/" + kernel::FileNameFor(name)).c_str(),
                     O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return pids;
    // The kernel's table comes a page at a time, so locks taken and dropped
    // meanwhile by other processes can hide a line or show one twice: it is
    // read until two readings agree.
    for (int reading = 0; reading < 8; ++reading) {
        std::vector<int> seen;
        for (const kernel::LockHolder& holder : kernel::HoldersOf(fd.get()))
            seen.push_back(holder.pid);
        std::sort(seen.begin(), seen.end());
        bool agreed = reading > 0 && seen == pids;
        pids = std::move(seen);
        if (agreed)
            break;
    }
    // A busy table can hide the same line from every reading; before nobody
    // is believed, the processes' open files are asked, which miss no one.
    if (pids.empty() && openFilesToo)
        pids = kernel::OpenersOf(fd.get());
    return pids;
}

} // namespace

std::vector<int> NamedObjectHolders(const char* name) {
    return Holders(name, true);
}

std::vector<int> NamedObjectLockHolders(const char* name) {
    return Holders(name, false);
}

bool NamedObjectHeld(const char* name) {
    const Root& root = TheRoot();
    if (!name || !root.ok)
        return false;
    // Under the namespace lock, as every probe: an open meanwhile waits rather
    // than take the probe's lock for a holder's.
    kernel::NamespaceLock lock(root.objects);
    if (!lock.locked())
        return true; // cannot tell, so nobody is given up for it
    UniqueFd fd(open((root.objects + "/" + kernel::FileNameFor(name)).c_str(),
                     O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    // Only a missing file is nobody's for sure; the probe's lock goes with the
    // descriptor.
    if (!fd)
        return errno != ENOENT;
    return !kernel::NobodyHolds(fd.get());
}

} // namespace platform
