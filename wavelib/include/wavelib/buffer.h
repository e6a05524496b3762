// A block of bytes that reads fill and writes drain.
#pragma once

#include <platform/types.h>

namespace WaveLibrary {

class CBuffer {
public:
    // Allocates size bytes (length and capacity size); an allocation that
    // fails leaves an empty buffer and says "Out of memory!" to the debugger.
    CBuffer(LONG size, bool owned);
    // Wraps the caller's bytes without owning them; null gives an empty buffer.
    CBuffer(void* block, LONG size);
    virtual ~CBuffer();

    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    BYTE* data = nullptr;
    LONG length = 0;   // valid bytes
    LONG capacity = 0; // size of the block
    bool owned = false;
};

} // namespace WaveLibrary
