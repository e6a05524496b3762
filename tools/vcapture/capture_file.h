// One capture's output file, written by vcapture itself from the stream's
// data so that nothing it was handed is lost or reported written when it was
// not. A regular file is written as a temporary file in the same folder,
// renamed over the name it was given at the first bytes, so a capture that
// gets nothing, or fails before, leaves an existing file as it was. A WAV
// file's sizes are kept current about every second and at the end, so a
// capture killed outright still reads up to its last second. A device or a
// FIFO (/dev/full, a named pipe) is written in place.
#pragma once

#include <platform/mmsystem.h>

#include <cstdint>
#include <string>

class CaptureFile {
public:
    CaptureFile() = default;
    ~CaptureFile();
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    // Why path cannot take a capture (a folder, a missing or read-only
    // folder), checked without touching path; empty when it can.
    static std::string Unusable(const std::string& path);

    // Prepares path for a stream of this format; wav: a RIFF WAVE file, else
    // the samples alone. False with error().
    bool Open(const std::string& path, const WAVEFORMATEX& format, bool wav);
    // Appends all the bytes; false with error() when any could not be written.
    bool Write(const uint8_t* data, uint32_t size);
    // Finishes the file (its sizes) and closes it; false with error().
    // Without a byte written, a regular file is left as it was.
    bool Close();

    bool open() const { return fd_ >= 0; }
    uint64_t bytes() const { return bytes_; }
    const std::string& error() const { return error_; }

private:
    bool Fail(const char* what, int code);
    bool Place();       // the temporary file over path, at the first bytes
    bool UpdateSizes(); // the RIFF and data sizes as they stand
    void Discard();

    int fd_ = -1;
    std::string path_, target_; // target_: path, its links followed
    std::string temporary_;     // empty once placed, or when written in place
    bool wav_ = false, seekable_ = false;
    uint64_t bytes_ = 0;
    uint64_t nextUpdate_ = 0; // bytes at which the sizes are written again
    WAVEFORMATEX format_{};
    std::string error_;
};
