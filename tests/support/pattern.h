// The byte pattern tests play: byte i of a stream (a seed shifts it, for a
// second stream that must not be taken for the first). It does not repeat
// every 256 bytes, so a shifted, repeated or lost piece shows, and no card or
// host makes it up by itself.
#pragma once

#include <cstddef>
#include <string>

namespace test_support {

inline unsigned char PatternByte(size_t i, int seed = 0) {
    return static_cast<unsigned char>(i * 13 + (i >> 9) + 7 + size_t(seed));
}

inline std::string Pattern(size_t size, int seed = 0) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char(PatternByte(i, seed));
    return bytes;
}

} // namespace test_support
