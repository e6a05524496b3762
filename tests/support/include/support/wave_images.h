// Sound file images for the tests: RIFF chunks, wave format records, MPEG
// frame headers, and files in the test's platform root.
#pragma once

#include <platform/mmreg.h>

#include <cstring>
#include <string>
#include <vector>

namespace wave_images {

inline std::string Word(DWORD value) {
    return {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
}

inline DWORD WordAt(const std::string& bytes, size_t offset) {
    DWORD value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | BYTE(bytes.at(offset + size_t(i)));
    return value;
}

// A chunk with the given stored size; its body is padded to an even length.
inline std::string Chunk(const char* id, const std::string& body, DWORD size) {
    std::string chunk = std::string(id, 4) + Word(size) + body;
    return body.size() % 2 ? chunk + '\0' : chunk;
}

inline std::string Chunk(const char* id, const std::string& body) {
    return Chunk(id, body, DWORD(body.size()));
}

inline std::string Riff(const std::string& chunks) {
    return Chunk("RIFF", "WAVE" + chunks);
}

inline WAVEFORMATEX Format(WORD tag, WORD channels, DWORD rate, WORD bits) {
    WORD block = tag == WAVE_FORMAT_PCM ? WORD(channels * bits / 8) : WORD(channels);
    return WAVEFORMATEX{tag, channels, rate, rate * block, block, bits, 0};
}

inline WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) {
    return Format(WAVE_FORMAT_PCM, channels, rate, bits);
}

// The first bytes of a format record: 16 for the short PCM form, 18 and up
// with cbSize, or more (with extra bytes as given).
inline std::string FmtBody(const WAVEFORMATEX& format, size_t bytes,
                           const std::string& extra = "") {
    std::string body(reinterpret_cast<const char*>(&format), sizeof format);
    body += extra;
    body.resize(bytes, '\0');
    return body;
}

inline std::string Fmt(const WAVEFORMATEX& format, size_t bytes = 16) {
    return Chunk("fmt ", FmtBody(format, bytes));
}

// A 4-byte MPEG audio frame header.
inline std::string MpegHeader(int version, int layer, int bitRateIndex, int rateIndex,
                              int channelMode) {
    return {char(0xFF), char(0xE0 | version << 3 | layer << 1 | 1),
            char(bitRateIndex << 4 | rateIndex << 2), char(channelMode << 6)};
}

constexpr int kMpeg1 = 3, kMpeg2 = 2, kMpeg25 = 0, kLayer3 = 1, kLayer2 = 2;

// An ID3v2 tag of the given body size (the size field counts the body only).
inline std::string Id3Tag(size_t body, const std::string& content = "") {
    std::string tag = "ID3\x03";
    tag += '\0';
    tag += '\0';
    for (int shift : {21, 14, 7, 0})
        tag += char((body >> shift) & 0x7F);
    std::string filled = content;
    filled.resize(body, 'i');
    return tag + filled;
}

inline std::string Samples(size_t count, unsigned seed = 1) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i)
        bytes[i] = char((i * 7 + seed * 13) & 0xFF);
    return bytes;
}

} // namespace wave_images
