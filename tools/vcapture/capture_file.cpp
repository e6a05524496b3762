#include "capture_file.h"

#include <tools/files.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kHeaderSize = 44; // RIFF, fmt (16 bytes of PCM format), data

std::string Folder(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void Put16(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void Put32(uint8_t* at, uint32_t value) {
    Put16(at, value);
    Put16(at + 2, value >> 16);
}

// A new file gets the mode a plain create would give it, an existing one
// keeps its own.
mode_t ModeFor(const std::string& path) {
    struct stat existing {};
    if (stat(path.c_str(), &existing) == 0)
        return existing.st_mode & 07777;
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
        if (!S_ISREG(existing.st_mode))
            return access(path.c_str(), W_OK) == 0 ? "" : strerror(errno);
    } else if (errno != ENOENT) {
        return strerror(errno);
    }
    // The temporary file must be possible where path is: try one.
    char* target = realpath(path.c_str(), nullptr); // a link's file is what is replaced
    std::string probe = Folder(target ? std::string(target) : path) + "/.vcapture-XXXXXX";
    free(target);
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
    byteRate_ = format.nAvgBytesPerSec;
    nextUpdate_ = byteRate_;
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
        temporary_ = Folder(target_) + "/." +
                     target_.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
        fd_ = mkostemp(temporary_.data(), O_CLOEXEC);
        if (fd_ < 0)
            temporary_.clear();
        else
            fchmod(fd_, ModeFor(path));
    }
    if (fd_ < 0)
        return Fail("cannot write", errno);
    seekable_ = lseek(fd_, 0, SEEK_CUR) >= 0;
    if (!wav_)
        return true;
    uint8_t header[kHeaderSize] = {};
    memcpy(header, "RIFF", 4);
    memcpy(header + 8, "WAVEfmt ", 8);
    Put32(header + 16, 16);
    Put16(header + 20, WAVE_FORMAT_PCM);
    Put16(header + 22, format.nChannels);
    Put32(header + 24, format.nSamplesPerSec);
    Put32(header + 28, format.nAvgBytesPerSec);
    Put16(header + 32, format.nBlockAlign);
    Put16(header + 34, format.wBitsPerSample);
    memcpy(header + 36, "data", 4);
    Put32(header + 4, kHeaderSize - 8); // sizes of an empty file, kept current
    if (int failure = tools::WriteAll(fd_, header, sizeof header))
        return Fail("cannot write", failure);
    return true;
}

bool CaptureFile::Write(const uint8_t* data, uint32_t size) {
    if (fd_ < 0 || size == 0)
        return fd_ >= 0;
    if (!Place())
        return false;
    if (int failure = tools::WriteAll(fd_, data, size))
        return Fail("cannot write", failure);
    bytes_ += size;
    if (bytes_ >= nextUpdate_) {
        nextUpdate_ = bytes_ + (byteRate_ ? byteRate_ : 1);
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
    fd_ = -1;
    if (int failure = tools::SyncAndClose(fd))
        Fail("cannot write", failure);
    Discard(); // nothing came: the name keeps what it had
    return error_.empty();
}

bool CaptureFile::Fail(const char* what, int code) {
    if (error_.empty())
        error_ = std::string(what) + " " + path_ + ": " + strerror(code);
    return false;
}

bool CaptureFile::Place() {
    if (temporary_.empty())
        return true;
    if (rename(temporary_.c_str(), target_.c_str()) != 0)
        return Fail("cannot write", errno);
    temporary_.clear();
    return true;
}

bool CaptureFile::UpdateSizes() {
    if (!wav_ || !seekable_)
        return true;
    uint64_t limit = 0xFFFFFFFFull - kHeaderSize; // beyond it the sizes stay at their largest
    uint32_t data = uint32_t(bytes_ < limit ? bytes_ : limit);
    uint8_t riff[4], chunk[4];
    Put32(riff, data + kHeaderSize - 8);
    Put32(chunk, data);
    int failure = tools::WriteAllAt(fd_, riff, 4, 4);
    if (failure == 0)
        failure = tools::WriteAllAt(fd_, chunk, 4, 40);
    if (failure)
        return Fail("cannot write", failure);
    return true;
}

void CaptureFile::Discard() {
    if (!temporary_.empty())
        unlink(temporary_.c_str());
    temporary_.clear();
}
