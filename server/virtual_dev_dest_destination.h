// What SetDestination of VirtualDevDest chains the object to: a write-data
// callback and the receiver objects of other programs in the host's process.
#pragma once

#include <platform/win32.h>

namespace tolvane {

// The write-data callback of SetDestination: (receiver value, 957, region,
// length), the bytes it wrote from the region's start. The receiver value is
// the caller's 32-bit identifier, handed back as it was given.
using WriteDataCallback = LONG(WINAPI*)(LONG receiver, LONG code, LONG_PTR region, LONG length);
inline constexpr LONG kWriteDataCode = 957;

// The two receiver interfaces that SetDestination accepts; only their
// identities and the members called are fixed (the 15th and 17th of the
// first, the 45th of the second, counted from 1 with IUnknown's three).
inline constexpr IID IID_StreamRateReceiver = {
    0x94C2E07B, 0x1A5F, 0x4D38, {0xB6, 0xE9, 0x0D, 0x47, 0xC3, 0xA8, 0xF2, 0x51}};
inline constexpr IID IID_StreamFormatReceiver = {
    0x3A7D5C19, 0xF08E, 0x4B62, {0x9D, 0x14, 0xB5, 0xC0, 0xE9, 0xA2, 0x76, 0x3F}};

} // namespace tolvane
