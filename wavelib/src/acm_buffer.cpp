/*
 * Converts audio in blocks through one compression manager stream and one prepared header. Convert
 * puts new bytes behind those left from the last call, converts them, and moves what the manager
 * didn't use to the front; GetOutput then hands out the result. Prepare needs the stream from
 * Open, and the header has to be released before the stream closes.
 */
#include "wavelib/acm_buffer.h"

#include <cstring>
#include <new>

namespace WaveLibrary {

LONG CACMBuffer::SetSource(WAVEFORMATEX* format) {
    sourceFormat = format;
    return 0;
}

LONG CACMBuffer::Open(WAVEFORMATEX* format) {
    destFormat = format;
    lastResult = acmStreamOpen(&stream, nullptr, sourceFormat, destFormat, nullptr, 0, 0,
                               ACM_STREAMOPENF_NONREALTIME);
    return LONG(lastResult);
}

LONG CACMBuffer::Prepare(LONG sourceBytes, LONG destBytes) {
    // Frees the blocks of an earlier Prepare, which the assignments below would otherwise leak.
    ReleaseHeader();
    DWORD sourceCapacity = 0;
    DWORD destLength = 0;
    LONG result;
    if (sourceBytes != 0) {
        // Computed in 64 bits, so that the added half can't wrap: 4096 bytes asked for give a
        // block of 6144.
        long long wanted = (long long)DWORD(sourceBytes) + DWORD(sourceBytes) / 2;
        if (wanted > MAXLONG)
            return -LONG(MMSYSERR_INVALPARAM);
        sourceCapacity = DWORD(wanted);
        if (acmStreamSize(stream, sourceCapacity, &destLength, ACM_STREAMSIZEF_SOURCE))
            destLength = 0;
        result = LONG(destLength);
    } else {
        destLength = DWORD(destBytes);
        if (acmStreamSize(stream, destLength, &sourceCapacity, ACM_STREAMSIZEF_DESTINATION))
            sourceCapacity = 0;
        // Takes the extra half off again: a block of 6144 lets the caller pass 4096 bytes at a
        // time.
        result = LONG(sourceCapacity / 1.5);
    }
    // A non-zero cbStruct makes ReleaseHeader do its work, so blocks allocated below are freed
    // even if a later step fails.
    header.cbStruct = sizeof(ACMSTREAMHEADER);
    header.pbSrc = new (std::nothrow) BYTE[sourceCapacity];
    header.cbSrcLength = sourceCapacity;
    header.pbDst = new (std::nothrow) BYTE[destLength];
    header.cbDstLength = destLength;
    header.dwUser = 0;
    header.dwSrcUser = sourceCapacity;
    if (!header.pbSrc || !header.pbDst) {
        lastResult = MMSYSERR_NOMEM;
        return -LONG(lastResult);
    }
    if (MMRESULT error = acmStreamPrepareHeader(stream, &header, 0)) {
        lastResult = error;
        return -LONG(error);
    }
    return result;
}

LONG CACMBuffer::Convert(const BYTE* data, LONG length) {
    DWORD carry = DWORD(header.dwUser);
    // The carry is part of what fitted in the block last time, so this can't go below zero.
    DWORD room = DWORD(header.dwSrcUser) - carry;
    DWORD taken = length > 0 ? DWORD(length) : 0;
    if (taken > room)
        taken = room; // the rest of the block is dropped
    if (taken)
        memcpy(header.pbSrc + carry, data, taken);
    // Only the filled part is converted. With 100 bytes carried and 4096 new ones this is 4196; if
    // the manager uses 4000, 196 are carried on.
    header.cbSrcLength = carry + taken;
    lastResult = acmStreamConvert(stream, &header, 0);
    if (lastResult)
        return LONG(lastResult);
    DWORD left = header.cbSrcLength - header.cbSrcLengthUsed;
    // The two ranges may overlap, which memcpy doesn't allow.
    if (left)
        memmove(header.pbSrc, header.pbSrc + header.cbSrcLengthUsed, left);
    header.dwUser = left;
    return 0;
}

LONG CACMBuffer::GetOutput(BYTE** data, LONG* length) {
    if (header.cbDstLengthUsed == 0) {
        // With no output waiting, source bytes left over get one more conversion without new data;
        // if there are none, there is nothing to give.
        if (header.cbSrcLengthUsed == header.cbSrcLength)
            return -1;
        if (Convert(nullptr, 0))
            return -1;
    }
    *data = header.pbDst;
    *length = LONG(header.cbDstLengthUsed);
    // Marks the output as handed out. The pointer leads into the header's own block, so the bytes
    // last only until the next conversion or release.
    header.cbDstLengthUsed = 0;
    return 0;
}

void CACMBuffer::ReleaseHeader() {
    if (!header.cbStruct)
        return;
    // The manager wants the header back with the lengths it was prepared with.
    header.cbSrcLength = DWORD(header.dwSrcUser);
    acmStreamUnprepareHeader(stream, &header, 0);
    delete[] header.pbSrc;
    delete[] header.pbDst;
    // Clearing cbStruct makes another release do nothing, so Close can be called again by the
    // destructor.
    header = ACMSTREAMHEADER{};
}

void CACMBuffer::Close() {
    ReleaseHeader();
    if (stream) {
        acmStreamClose(stream, 0);
        stream = nullptr;
    }
}

} // namespace WaveLibrary
