// A multimedia file: an I/O procedure with an optional buffer in front of it.
#pragma once

#include "winmm/mmio_procedure.h"

#include <memory>
#include <vector>

namespace platform::mmio {

// The buffer holds the file's bytes [bufferOffset_, bufferOffset_ + valid_);
// next_ is the current position inside it. Bytes written into the buffer make
// it dirty; a flush writes the whole valid region back, which holds only bytes
// read from the file or written by the caller. Without a buffer (capacity_ 0)
// every transfer goes straight to the procedure.
class MmioFile {
public:
    MmioFile(std::unique_ptr<IoProcedure> io, DWORD flags, char* buffer, LONG capacity);

    LONG Read(char* data, LONG count);
    LONG Write(const char* data, LONG count);
    LONG Seek(LONG offset, int origin);
    LONG Tell() const { return bufferOffset_ + next_; }
    MMRESULT Flush();
    MMRESULT Close();
    void GetInfo(MMIOINFO& info, HMMIO self) const;

private:
    bool MoveDisk(LONG offset);
    void Rebase(LONG offset);

    std::unique_ptr<IoProcedure> io_;
    DWORD flags_;
    std::vector<char> ownBuffer_;
    char* buffer_;
    LONG capacity_;
    LONG bufferOffset_ = 0;
    LONG next_ = 0;
    LONG valid_ = 0;
    bool dirty_ = false;
    LONG diskOffset_ = 0;
};

} // namespace platform::mmio
