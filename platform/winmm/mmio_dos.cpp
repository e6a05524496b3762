// The I/O procedure of named files: a descriptor of the operating system.
#include "winmm/mmio_procedure.h"

#include <platform/boundary.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace platform::mmio {
namespace {

class DosFile final : public IoProcedure {
public:
    explicit DosFile(UniqueFd fd) : fd_(std::move(fd)) {}

    LONG Read(char* data, LONG count) override {
        LONG done = 0;
        while (done < count) {
            ssize_t got = ::read(fd_.get(), data + done, size_t(count - done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return done ? done : -1;
            if (got == 0)
                break;
            done += LONG(got);
        }
        return done;
    }

    LONG Write(const char* data, LONG count) override {
        // An offset that LONG cannot express would make the file unreadable here.
        off_t at = ::lseek(fd_.get(), 0, SEEK_CUR);
        if (at < 0 || at + off_t(count) > off_t(MAXLONG))
            return -1;
        LONG done = 0;
        while (done < count) {
            ssize_t put = ::write(fd_.get(), data + done, size_t(count - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return done ? done : -1;
            done += LONG(put);
        }
        return done;
    }

    LONG Seek(LONG offset, int origin) override {
        off_t at = ::lseek(fd_.get(), offset, origin);
        return at < 0 || at > off_t(MAXLONG) ? -1 : LONG(at);
    }

    MMRESULT Close() override {
        return ::close(fd_.release()) == 0 ? MMSYSERR_NOERROR : MMIOERR_CANNOTCLOSE;
    }

    FOURCC Kind() const override { return FOURCC_DOS; }
    DWORD Info() const override { return DWORD(fd_.get()); }

private:
    UniqueFd fd_;
};

bool FolderExists(const char* name) {
    std::string path(name);
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return true; // the current folder
    path.resize(slash == 0 ? 1 : slash);
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

UINT OpenError(int error, const char* name, bool creating) {
    switch (error) {
    case ENOENT:
        // Creating fails with ENOENT only for a missing folder; opening tells
        // a missing file from a missing folder by looking at the folder.
        return !creating && FolderExists(name) ? MMIOERR_FILENOTFOUND : MMIOERR_PATHNOTFOUND;
    case ENOTDIR:
        return MMIOERR_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return MMIOERR_ACCESSDENIED;
    case EMFILE:
    case ENFILE:
        return MMIOERR_TOOMANYOPENFILES;
    default:
        return MMIOERR_INVALIDFILE;
    }
}

} // namespace

std::unique_ptr<IoProcedure> OpenDosFile(const char* name, DWORD flags, UINT& error) {
    if (!name || !*name) {
        error = MMIOERR_FILENOTFOUND;
        return nullptr;
    }
    bool creating = flags & MMIO_CREATE;
    int access = O_RDONLY;
    switch (flags & MMIO_RWMODE) {
    case MMIO_WRITE:
        access = O_WRONLY;
        break;
    case MMIO_READWRITE:
        access = O_RDWR;
        break;
    }
    if (creating)
        access = (access == O_RDONLY ? O_RDWR : access) | O_CREAT | O_TRUNC;
    // The operating system has no share modes: MMIO_DENY* are accepted as given.
    UniqueFd fd(::open(name, access | O_CLOEXEC, 0666));
    if (!fd) {
        error = OpenError(errno, name, creating);
        return nullptr;
    }
    struct stat info;
    if (::fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode)) {
        error = MMIOERR_ACCESSDENIED; // a folder is not a file to read
        return nullptr;
    }
    error = MMSYSERR_NOERROR;
    return std::make_unique<DosFile>(std::move(fd));
}

} // namespace platform::mmio
