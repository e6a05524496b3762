/*
 * Gives a sample block memory of its own or wraps a caller's block, and frees it only if owned is
 * set; an unusable size or pointer leaves length and capacity unassigned.
 */
#include "wavelib/buffer.h"

#include <platform/kernel.h>

#include <new>

namespace WaveLibrary {

CBuffer::CBuffer(LONG size, bool owned) : owned(owned) {
    if (size <= 0)
        return;
    data = new (std::nothrow) BYTE[size_t(size)];
    if (!data) {
        OutputDebugStringA("Out of memory!");
        return;
    }
    length = capacity = size;
}

CBuffer::CBuffer(void* block, LONG size) {
    if (!block || size <= 0)
        return;
    data = static_cast<BYTE*>(block);
    length = capacity = size;
}

CBuffer::~CBuffer() {
    if (owned)
        delete[] data;
}

} // namespace WaveLibrary
