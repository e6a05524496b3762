// The byte pattern the ALSA tests play: byte i of a stream. It does not
// repeat every 256 bytes, so a shifted, repeated or lost piece shows.
#pragma once

#include <cstddef>
#include <string>

namespace test_pattern {

inline unsigned char PatternByte(size_t i) {
    return static_cast<unsigned char>(i * 13 + (i >> 9) + 7);
}

inline std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char(PatternByte(i));
    return bytes;
}

} // namespace test_pattern
