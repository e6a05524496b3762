#include "tools/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tools {
namespace {

std::string Reason(const std::string& what, const std::string& path, int error) {
    return what + " \"" + path + "\": " + strerror(error);
}

} // namespace

std::string NotARegularFile(const std::string& path) {
    struct stat st {};
    // A failed stat also gives the empty answer, leaving the caller's open to report the reason.
    if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return {};
    if (S_ISDIR(st.st_mode))
        return "\"" + path + "\" is a directory, not a file";
    return "\"" + path + "\" is not a regular file (a FIFO, socket or device)";
}

bool ReadWholeFile(const std::string& path, std::string* data, std::string* error) {
    if (std::string why = NotARegularFile(path); !why.empty()) {
        *error = why;
        return false;
    }
    // Without blocking: a FIFO put there after the check must not hang the open.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = Reason("cannot read", path, errno);
        return false;
    }
    struct stat st {};
    // Checks the opened file itself, since the path may have come to name something else after the
    // first check.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        *error = "\"" + path + "\" is not a regular file";
        return false;
    }
    data->clear();
    char chunk[65536];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // close may change errno, so the read's error is kept for the message.
            int saved = errno;
            close(fd);
            *error = Reason("cannot read", path, saved);
            return false;
        }
        if (got == 0)
            break;
        data->append(chunk, size_t(got));
    }
    close(fd);
    return true;
}

OutputFile::~OutputFile() {
    if (fd_ >= 0)
        close(fd_);
}

bool OutputFile::Create(const std::string& path, std::string* error) {
    path_ = path;
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        *error = Reason("cannot create", path, errno);
        return false;
    }
    return true;
}

int WriteAll(int fd, const void* data, size_t size) {
    return WriteAllAt(fd, data, size, -1);
}

int WriteAllAt(int fd, const void* data, size_t size, off_t offset) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t wrote = offset < 0 ? write(fd, bytes, size) : pwrite(fd, bytes, size, offset);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return wrote < 0 ? errno : ENOSPC;
        bytes += wrote;
        size -= size_t(wrote);
        if (offset >= 0)
            offset += wrote;
    }
    return 0;
}

int SyncAndClose(int fd) {
    // A file system that defers its errors reports them here at the latest.
    int failure = fdatasync(fd) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
    if (close(fd) != 0 && failure == 0)
        failure = errno;
    return failure;
}

bool OutputFile::Write(const void* data, size_t size, std::string* error) {
    if (int failure = WriteAll(fd_, data, size)) {
        *error = Reason("cannot write", path_, failure);
        return false;
    }
    return true;
}

bool OutputFile::Close(std::string* error) {
    int fd = fd_;
    fd_ = -1;
    if (int failure = SyncAndClose(fd)) {
        *error = Reason("cannot write", path_, failure);
        return false;
    }
    return true;
}

} // namespace tools
