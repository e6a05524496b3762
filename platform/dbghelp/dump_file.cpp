/*
 * Streams records, zero runs, strings and process memory into one fixed buffer. Each of them ends
 * in Write, which empties the buffer into the file whenever it fills, so a last Flush is needed
 * for the remainder. offset_ counts bytes accepted rather than bytes on disk, and it keeps
 * advancing after a failed write, which only ok_ remembers.
 */
#include "dump_file.h"

#include <platform/fileapi.h>
#include <platform/kernel.h>
#include <platform/memoryapi.h>

#include <cstring>

namespace dbghelp {
namespace {

constexpr size_t kPage = 4096;

// Calls unit for each UTF-16 unit of a UTF-8 text; a malformed byte stands
// for itself, as the file names of this system are bytes.
template <class Unit> void EachUtf16Unit(const char* text, Unit unit) {
    auto* bytes = reinterpret_cast<const uint8_t*>(text);
    while (*bytes) {
        uint32_t point = *bytes;
        size_t length = point >= 0xF0 ? 4 : point >= 0xE0 ? 3 : point >= 0xC0 ? 2 : 1;
        bool whole = length > 1;
        // The terminating zero is not a continuation byte, so a sequence cut short by the end of
        // the text stops here without reading past it.
        for (size_t i = 1; i < length && whole; ++i)
            whole = (bytes[i] & 0xC0) == 0x80;
        if (whole) {
            // Keeps the payload bits of the lead byte: E2 82 AC has length 3 and mask 0x0F, giving
            // 0x20AC.
            point &= 0x3F >> (length - 1);
            for (size_t i = 1; i < length; ++i)
                point = (point << 6) | (bytes[i] & 0x3F);
        } else {
            length = 1;
        }
        if (point >= 0x10000) {
            // Splits into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, giving D83D and DE00.
            point -= 0x10000;
            unit(char16_t(0xD800 + (point >> 10)));
            unit(char16_t(0xDC00 + (point & 0x3FF)));
        } else {
            unit(char16_t(point));
        }
        bytes += length;
    }
}

} // namespace

void DumpFile::Write(const void* data, size_t size) {
    auto* bytes = static_cast<const uint8_t*>(data);
    offset_ += uint32_t(size);
    while (size > 0) {
        size_t room = sizeof buffer_ - used_;
        size_t part = size < room ? size : room;
        memcpy(buffer_ + used_, bytes, part);
        used_ += part;
        bytes += part;
        size -= part;
        if (used_ == sizeof buffer_)
            Flush();
    }
}

void DumpFile::Zeros(size_t count) {
    static const uint8_t kZeros[64] = {};
    while (count > 0) {
        size_t part = count < sizeof kZeros ? count : sizeof kZeros;
        Write(kZeros, part);
        count -= part;
    }
}

uint32_t DumpFile::StringSize(const char* text) {
    uint32_t units = 0;
    EachUtf16Unit(text, [&](char16_t) { ++units; });
    // Four bytes of length, two per unit and two for the terminator: "abc" takes 12. PutString
    // subtracts the 6 fixed bytes and stores 6.
    return 4 + units * 2 + 2;
}

void DumpFile::PutString(const char* text) {
    uint32_t length = StringSize(text) - 6;
    Put(length);
    EachUtf16Unit(text, [&](char16_t unit) { Put(unit); });
    Put(char16_t(0));
}

void DumpFile::CopyMemory(uintptr_t address, size_t size) {
    uint8_t chunk[512];
    while (size > 0) {
        size_t part = size < sizeof chunk ? size : sizeof chunk;
        SIZE_T got = 0;
        if (!ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<LPCVOID>(address), chunk, part,
                               &got))
            memset(chunk + got, 0, part - got);
        // The full part is written even when the read fell short, so the offsets of whatever
        // follows stay as computed.
        Write(chunk, part);
        address += part;
        size -= part;
    }
}

bool DumpFile::Flush() {
    if (used_ > 0) {
        DWORD wrote = 0;
        // ok_ is tested last, so the write is still attempted after an earlier failure, yet the
        // result can never turn true again.
        ok_ = WriteFile(file_, buffer_, DWORD(used_), &wrote, nullptr) && wrote == used_ && ok_;
        used_ = 0;
    }
    return ok_;
}

size_t ReadableLength(uintptr_t address, size_t limit) {
    size_t length = 0;
    uint8_t probe;
    while (length < limit) {
        uintptr_t at = address + length;
        if (!ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<LPCVOID>(at), &probe, 1,
                               nullptr))
            break;
        // One readable byte vouches for the rest of its page. From page offset 0xF80 the first
        // step is 128 bytes and later ones 4096; the overshoot is cut to limit at the end.
        size_t toPageEnd = kPage - (at & (kPage - 1));
        length += toPageEnd;
    }
    return length < limit ? length : limit;
}

} // namespace dbghelp
