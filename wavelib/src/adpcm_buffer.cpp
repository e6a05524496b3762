/*
 * Converts between 16-bit PCM and OKI ADPCM in memory. SetSource stores a copy of the input
 * format, and Open compares it with the output format to fix the direction, so SetSource has to
 * come first. Convert then fills a reused output block and GetOutput hands it out once. The codec
 * state runs on from one Convert to the next, so blocks must arrive in stream order.
 */
#include "wavelib/adpcm_buffer.h"

#include <platform/com.h>
#include <platform/mmreg.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace WaveLibrary {
namespace {

bool IsPcm16(const WAVEFORMATEX* format) {
    return format && format->wFormatTag == WAVE_FORMAT_PCM && format->wBitsPerSample == 16;
}

bool IsOki(const WAVEFORMATEX* format) {
    return format && format->wFormatTag == WAVE_FORMAT_DIALOGIC_OKI_ADPCM;
}

} // namespace

LONG CADPCMBuffer::SetSource(WAVEFORMATEX* format) {
    sourceCopy_.reset();
    sourceFormat = nullptr;
    if (!format)
        return 0;
    // cbSize counts extra bytes behind the base record, so the caller's block must really hold
    // that many. If the allocation fails, sourceFormat stays null and Open refuses.
    size_t size = sizeof(WAVEFORMATEX) + format->cbSize;
    sourceCopy_.reset(new (std::nothrow) BYTE[size]);
    if (sourceCopy_) {
        memcpy(sourceCopy_.get(), format, size);
        sourceFormat = reinterpret_cast<WAVEFORMATEX*>(sourceCopy_.get());
    }
    return 0;
}

LONG CADPCMBuffer::Open(WAVEFORMATEX* format) {
    if (IsPcm16(format) && IsOki(sourceFormat))
        direction = 1;
    else if (IsOki(format) && IsPcm16(sourceFormat))
        direction = 0;
    if (direction < 0 || !format || !sourceFormat ||
        format->nSamplesPerSec != sourceFormat->nSamplesPerSec)
        return E_INVALIDARG;
    codecState = AdpcmState{};
    return 0;
}

LONG CADPCMBuffer::Prepare(LONG sourceBytes, LONG destBytes) {
    // Each ADPCM byte holds two samples of two bytes each.
    bool decoding = direction == 1;
    // A zero sourceBytes asks the reverse question: when decoding, 2000 source bytes give 8000,
    // and a destBytes of 8000 gives 2000.
    long long size = sourceBytes != 0 ? (decoding ? 4LL * sourceBytes : sourceBytes / 4)
                                      : (decoding ? destBytes / 4 : 4LL * destBytes);
    return LONG(std::clamp<long long>(size, INT32_MIN, MAXLONG));
}

bool CADPCMBuffer::Reserve(long long bytes) {
    if (bytes <= outputCapacity)
        return true;
    // Growing discards the old block, so a pointer from GetOutput lasts only until a larger
    // Convert or Close.
    output.reset();
    outputCapacity = 0;
    if (bytes > MAXLONG)
        return false;
    output.reset(new (std::nothrow) BYTE[size_t(bytes)]);
    if (!output)
        return false;
    outputCapacity = LONG(bytes);
    return true;
}

LONG CADPCMBuffer::Convert(const BYTE* data, LONG length) {
    if (length < 0)
        length = 0;
    if (direction == 1) {
        if (!Reserve(4LL * length))
            return E_FAIL;
        BYTE* out = output.get();
        for (LONG i = 0; i < length; ++i) {
            for (int shift : {4, 0}) {
                // 12-bit samples scaled to 16 bits, little-endian.
                int sample = AdpcmDecode(codecState, BYTE((data[i] >> shift) & 0x0F)) * 16;
                *out++ = BYTE(sample);
                *out++ = BYTE(sample >> 8);
            }
        }
        // Cannot overflow, as Reserve has refused anything above MAXLONG.
        outputLength = 4 * length;
        return 0;
    }
    LONG bytes = length / 4; // two 16-bit samples per output byte; odd tails are dropped
    if (!Reserve(bytes))
        return E_FAIL;
    BYTE* out = output.get();
    for (LONG i = 0; i < bytes; ++i) {
        const BYTE* in = data + 4 * i;
        // Division truncates toward zero: the bytes 10 FF (hex) are -240 and become -15.
        SHORT first = SHORT(int16_t(uint16_t(in[0] | in[1] << 8)) / 16);
        SHORT second = SHORT(int16_t(uint16_t(in[2] | in[3] << 8)) / 16);
        // Encoded in its own statement because each call advances codecState and the operands of
        // an OR have no fixed order.
        BYTE high = AdpcmEncode(codecState, first);
        out[i] = BYTE(high << 4 | AdpcmEncode(codecState, second));
    }
    outputLength = bytes;
    return 0;
}

LONG CADPCMBuffer::GetOutput(BYTE** data, LONG* length) {
    if (outputLength <= 0)
        return -1;
    *data = output.get();
    *length = outputLength;
    // Marks the block as taken, so another call before the next Convert returns -1.
    outputLength = 0;
    return 0;
}

void CADPCMBuffer::Close() {
    sourceCopy_.reset();
    sourceFormat = nullptr;
    output.reset();
    outputCapacity = 0;
    outputLength = 0;
}

} // namespace WaveLibrary
