// Sequential writing of a dump through a small buffer, for use after a
// processor fault: no allocation, and memory of the process is copied through
// the kernel so an unreadable byte is written as zero instead of faulting.
#pragma once

#include <platform/types.h>

#include <cstddef>

namespace dbghelp {

class DumpFile {
public:
    explicit DumpFile(HANDLE file) : file_(file) {}
    DumpFile(const DumpFile&) = delete;
    DumpFile& operator=(const DumpFile&) = delete;

    uint32_t offset() const { return offset_; }
    bool ok() const { return ok_; }

    void Write(const void* data, size_t size);
    template <class T> void Put(const T& record) { Write(&record, sizeof record); }
    void Zeros(size_t count);
    // A string record: its byte length, UTF-16 text from UTF-8, a terminator.
    void PutString(const char* text);
    // size bytes of the process's memory from address.
    void CopyMemory(uintptr_t address, size_t size);
    // Hands the rest of the buffer to the file; false when anything failed.
    bool Flush();

    // The size PutString writes for a text.
    static uint32_t StringSize(const char* text);

private:
    HANDLE file_;
    uint8_t buffer_[4096];
    size_t used_ = 0;
    uint32_t offset_ = 0;
    bool ok_ = true;
};

// The length of the span from address that can be read, up to limit, found a
// page at a time.
size_t ReadableLength(uintptr_t address, size_t limit);

} // namespace dbghelp
