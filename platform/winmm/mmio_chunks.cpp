// Chunks are laid out as identifier, 32-bit little-endian size, data and a pad
// byte after an odd size; RIFF and LIST chunks start their data with a form
// type, and their dwDataOffset points at it. Every size read from a file is
// checked against the offsets a LONG can reach, so a bad size ends a search
// instead of wrapping around.
#include "winmm/mmio_chunks.h"

#include <climits>

namespace platform::mmio {
namespace {

DWORD LittleEndian(const unsigned char* bytes) {
    return DWORD(bytes[0]) | DWORD(bytes[1]) << 8 | DWORD(bytes[2]) << 16 | DWORD(bytes[3]) << 24;
}

void PutLittleEndian(char* bytes, DWORD value) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (8 * i));
}

bool HasFormType(FOURCC id) {
    return id == FOURCC_RIFF || id == FOURCC_LIST;
}

// Offset behind a chunk and its pad byte, or -1 when a LONG cannot hold it.
long long ChunkEnd(const MMCKINFO& chunk) {
    long long end = (long long)chunk.dwDataOffset + chunk.cksize + (chunk.cksize & 1);
    return end > MAXLONG ? -1 : end;
}

bool WriteWord(MmioFile& file, DWORD value) {
    char bytes[4];
    PutLittleEndian(bytes, value);
    return file.Write(bytes, 4) == 4;
}

} // namespace

MMRESULT Descend(MmioFile& file, MMCKINFO& chunk, const MMCKINFO* parent, UINT flags) {
    FOURCC wantedId = chunk.ckid;
    FOURCC wantedType = chunk.fccType;
    bool search = flags & (MMIO_FINDCHUNK | MMIO_FINDRIFF | MMIO_FINDLIST);
    if (flags & MMIO_FINDRIFF)
        wantedId = FOURCC_RIFF;
    else if (flags & MMIO_FINDLIST)
        wantedId = FOURCC_LIST;
    bool byType = flags & (MMIO_FINDRIFF | MMIO_FINDLIST);
    long long limit = parent ? (long long)parent->dwDataOffset + parent->cksize : LLONG_MAX;
    for (;;) {
        LONG start = file.Tell();
        if (start + 8LL > limit)
            return MMIOERR_CHUNKNOTFOUND;
        unsigned char header[12];
        if (file.Read(reinterpret_cast<char*>(header), 8) != 8)
            return MMIOERR_CHUNKNOTFOUND;
        MMCKINFO found{};
        found.ckid = LittleEndian(header);
        found.cksize = LittleEndian(header + 4);
        found.dwDataOffset = DWORD(start) + 8;
        if (HasFormType(found.ckid)) {
            if (file.Read(reinterpret_cast<char*>(header + 8), 4) != 4)
                return MMIOERR_CHUNKNOTFOUND;
            found.fccType = LittleEndian(header + 8);
        }
        bool match = found.ckid == wantedId && (!byType || found.fccType == wantedType);
        if (!search || match) {
            chunk = found;
            return MMSYSERR_NOERROR;
        }
        long long next = ChunkEnd(found);
        if (next < 0 || file.Seek(LONG(next), SEEK_SET) < 0)
            return MMIOERR_CHUNKNOTFOUND;
    }
}

MMRESULT Ascend(MmioFile& file, MMCKINFO& chunk) {
    if (chunk.dwFlags & MMIO_DIRTY) {
        // A chunk made by CreateChunk: its size is what was written since.
        long long written = (long long)file.Tell() - chunk.dwDataOffset;
        if (written < 0 || written > MAXLONG)
            return MMIOERR_CANNOTSEEK;
        if (DWORD(written) != chunk.cksize) {
            if (file.Seek(LONG(chunk.dwDataOffset - 4), SEEK_SET) < 0)
                return MMIOERR_CANNOTSEEK;
            if (!WriteWord(file, DWORD(written)))
                return MMIOERR_CANNOTWRITE;
            chunk.cksize = DWORD(written);
        }
        if (file.Seek(LONG(chunk.dwDataOffset + chunk.cksize), SEEK_SET) < 0)
            return MMIOERR_CANNOTSEEK;
        if ((chunk.cksize & 1) && file.Write("", 1) != 1)
            return MMIOERR_CANNOTWRITE;
        chunk.dwFlags &= ~MMIO_DIRTY;
        return MMSYSERR_NOERROR;
    }
    long long end = ChunkEnd(chunk);
    if (end < 0 || file.Seek(LONG(end), SEEK_SET) < 0)
        return MMIOERR_CANNOTSEEK;
    return MMSYSERR_NOERROR;
}

MMRESULT CreateChunk(MmioFile& file, MMCKINFO& chunk, UINT flags) {
    if (flags & MMIO_CREATERIFF)
        chunk.ckid = FOURCC_RIFF;
    else if (flags & MMIO_CREATELIST)
        chunk.ckid = FOURCC_LIST;
    LONG start = file.Tell();
    if (start > MAXLONG - 12)
        return MMIOERR_CANNOTWRITE;
    if (!WriteWord(file, chunk.ckid) || !WriteWord(file, chunk.cksize))
        return MMIOERR_CANNOTWRITE;
    if (HasFormType(chunk.ckid) && !WriteWord(file, chunk.fccType))
        return MMIOERR_CANNOTWRITE;
    chunk.dwDataOffset = DWORD(start) + 8;
    chunk.dwFlags = MMIO_DIRTY;
    return MMSYSERR_NOERROR;
}

} // namespace platform::mmio
