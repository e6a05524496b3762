// Files that the tools are given: an input may turn out to be a directory, a
// FIFO, unreadable or gone, and an output may refuse the bytes (a full disk).
// Each case ends in a message that names the file and the reason; nothing
// is reported written that was not.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace tools {

// Why path cannot be read as an input file ("is a directory", ...), checked
// without opening it, so a FIFO never blocks; empty when it is a regular file
// or does not exist (the open then says why).
std::string NotARegularFile(const std::string& path);

// A whole regular file; false with *error set ("cannot read X: reason").
bool ReadWholeFile(const std::string& path, std::string* data, std::string* error);

// Writes all the bytes to fd, going on after short writes; 0, or the errno
// of the failure (ENOSPC for a write that took nothing).
int WriteAll(int fd, const void* data, size_t size);
// The same at an offset of the file, leaving its position as it was.
int WriteAllAt(int fd, const void* data, size_t size, off_t offset);

// Flushes fd to its file and closes it; 0, or the errno of the failure.
int SyncAndClose(int fd);

// An output file written with every write and the close checked.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates or truncates path; false with *error set.
    bool Create(const std::string& path, std::string* error);
    // All the bytes, or false with *error set ("cannot write X: reason").
    bool Write(const void* data, size_t size, std::string* error);
    // Flushes to the file and closes it; false with *error set.
    bool Close(std::string* error);

private:
    int fd_ = -1;
    std::string path_;
};

} // namespace tools
