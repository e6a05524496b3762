/*
 * Writes one capture stream to disk. Open chooses between writing in place and a temporary file
 * beside the target, and a non-empty temporary_ marks output that is not placed yet. The first
 * Write with bytes renames that file through Place, and later ones append through the same
 * descriptor. Failures go to Fail, whose message Close reports at the end.
 */
#include "capture_file.h"

#include <tools/files.h>
#include <tools/wav_header.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// "take.wav" gives ".", "/take.wav" gives "/" and "/a/take.wav" gives "/a".
std::string Folder(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A new file gets the mode a plain create would give it, an existing one
// keeps its own.
mode_t ModeFor(const std::string& path) {
    struct stat existing {};
    if (stat(path.c_str(), &existing) == 0)
        return existing.st_mode & 07777;
    // umask reports the old mask only by setting a new one, so it is put back at once; a mask of
    // 022 gives 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

CaptureFile::~CaptureFile() {
    if (fd_ >= 0)
        close(fd_);
    Discard();
}

std::string CaptureFile::Unusable(const std::string& path) {
    struct stat existing {};
    if (stat(path.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode))
            return "is a folder";
        // Only asked, not opened: opening a FIFO for writing would wait for a reader.
        if (!S_ISREG(existing.st_mode))
            return access(path.c_str(), W_OK) == 0 ? "" : strerror(errno);
    } else if (errno != ENOENT) {
        return strerror(errno);
    }
    // The temporary file must be possible where path is: try one.
    char* target = realpath(path.c_str(), nullptr); // a link's file is what is replaced
    std::string probe = Folder(target ? std::string(target) : path) + "/.vcapture-XXXXXX";
    free(target);
    // A missing folder shows here, since the stat above lets ENOENT through.
    int fd = mkstemp(probe.data());
    if (fd < 0)
        return strerror(errno);
    close(fd);
    unlink(probe.c_str());
    return "";
}

bool CaptureFile::Open(const std::string& path, const WAVEFORMATEX& format, bool wav) {
    path_ = path;
    wav_ = wav;
    bytes_ = 0;
    format_ = format;
    nextUpdate_ = format.nAvgBytesPerSec;
    error_.clear();
    struct stat existing {};
    bool inPlace = stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode);
    // A link to a file: the file it names is replaced, not the link.
    char* target = realpath(path.c_str(), nullptr);
    target_ = target ? target : path;
    free(target);
    if (inPlace) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    } else {
        size_t slash = target_.rfind('/');
        // "/a/take.wav" becomes "/a/.take.wav.XXXXXX": the same folder, because rename cannot
        // cross file systems.
        temporary_ = Folder(target_) + "/." +
                     target_.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
        // mkostemp creates the file with mode 0600, hence the fchmod below.
        fd_ = mkostemp(temporary_.data(), O_CLOEXEC);
        if (fd_ < 0)
            temporary_.clear();
        else
            fchmod(fd_, ModeFor(path));
    }
    if (fd_ < 0)
        return Fail("cannot write", errno);
    // Fails on a FIFO, whose header UpdateSizes then leaves alone.
    seekable_ = lseek(fd_, 0, SEEK_CUR) >= 0;
    if (!wav_)
        return true;
    auto header = tools::WavHeader(format, 0); // the sizes of an empty file, kept current
    if (int failure = tools::WriteAll(fd_, header.data(), header.size()))
        return Fail("cannot write", failure);
    return true;
}

bool CaptureFile::Write(const uint8_t* data, uint32_t size) {
    // An empty write to an open file succeeds without placing it.
    if (fd_ < 0 || size == 0)
        return fd_ >= 0;
    if (!Place())
        return false;
    if (int failure = tools::WriteAll(fd_, data, size))
        return Fail("cannot write", failure);
    bytes_ += size;
    if (bytes_ >= nextUpdate_) {
        // At 176400 bytes a second, an update at 180000 sets the next at 356400.
        nextUpdate_ = bytes_ + std::max<DWORD>(format_.nAvgBytesPerSec, 1);
        return UpdateSizes();
    }
    return true;
}

bool CaptureFile::Close() {
    if (fd_ < 0)
        return error_.empty();
    if (bytes_ > 0)
        UpdateSizes(); // a failure is kept in error_
    int fd = fd_;
    // Cleared first, so neither a second Close nor the destructor closes it again.
    fd_ = -1;
    if (int failure = tools::SyncAndClose(fd))
        Fail("cannot write", failure);
    Discard(); // nothing came: the name keeps what it had
    return error_.empty();
}

bool CaptureFile::Fail(const char* what, int code) {
    // The first failure is kept; later ones must not hide it.
    if (error_.empty())
        error_ = std::string(what) + " " + path_ + ": " + strerror(code);
    return false;
}

bool CaptureFile::Place() {
    if (temporary_.empty())
        return true;
    // On failure temporary_ stays set, so Discard still removes the file.
    if (rename(temporary_.c_str(), target_.c_str()) != 0)
        return Fail("cannot write", errno);
    temporary_.clear();
    return true;
}

bool CaptureFile::UpdateSizes() {
    if (!wav_ || !seekable_)
        return true;
    auto header = tools::WavHeader(format_, bytes_);
    if (int failure = tools::WriteAllAt(fd_, header.data(), header.size(), 0))
        return Fail("cannot write", failure);
    return true;
}

void CaptureFile::Discard() {
    if (!temporary_.empty())
        unlink(temporary_.c_str());
    temporary_.clear();
}
