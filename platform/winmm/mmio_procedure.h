// I/O procedures: the unbuffered access below a multimedia file, one kind per
// storage (a file of the operating system, a memory block).
#pragma once

#include <platform/mmio.h>

#include <memory>

namespace platform::mmio {

class IoProcedure {
public:
    virtual ~IoProcedure() = default;
    // Bytes transferred at the current offset; 0 at the end; -1 on an error.
    virtual LONG Read(char* data, LONG count) = 0;
    virtual LONG Write(const char* data, LONG count) = 0;
    // The new offset, or -1. Offsets past the end are allowed.
    virtual LONG Seek(LONG offset, int origin) = 0;
    // 0 or MMIOERR_CANNOTCLOSE.
    virtual MMRESULT Close() = 0;
    virtual FOURCC Kind() const = 0;
    // What MMIOINFO.adwInfo[0] shows (the descriptor of an operating-system file).
    virtual DWORD Info() const { return 0; }
};

// Opens a named file with the mmioOpen flags; on failure returns null and sets
// error to the MMIOERR_ code of the operating system's error.
std::unique_ptr<IoProcedure> OpenDosFile(const char* name, DWORD flags, UINT& error);

// A memory image in the caller's block; writable unless the flags say read-only.
std::unique_ptr<IoProcedure> OpenMemoryFile(char* block, LONG size, DWORD flags);

} // namespace platform::mmio
