// The mmio entry points: a table of open files keyed by their handles, so a
// stale or made-up handle is refused instead of followed.
#include "winmm/mmio_chunks.h"
#include "winmm/mmio_file.h"

#include <platform/boundary.h>
#include <platform/kernel.h>
#include <platform/object_table.h>

#include <string>

namespace platform::mmio {
namespace {

// Holds each open file from mmioOpen until mmioClose takes it out; the other entry points only
// borrow a pointer through Find.
ObjectTable<HMMIO, MmioFile> g_files;

constexpr DWORD kUnsupportedOpen = MMIO_PARSE | MMIO_DELETE | MMIO_EXIST | MMIO_GETTEMP;

// Checks the request, picks the storage, then wraps it in an MmioFile with its buffer settings. A
// null result comes with the reason in error. The name plays no part for a memory file.
HMMIO Open(const char* name, const MMIOINFO* request, DWORD flags, UINT& error) {
    // Without a request the zeroed structure selects a named file, unbuffered unless MMIO_ALLOCBUF
    // is set.
    MMIOINFO none{};
    const MMIOINFO& info = request ? *request : none;
    if (flags & kUnsupportedOpen) {
        error = MMSYSERR_INVALFLAG;
        return nullptr;
    }
    if (info.pIOProc ||
        (info.fccIOProc && info.fccIOProc != FOURCC_DOS && info.fccIOProc != FOURCC_MEM)) {
        error = MMIOERR_INVALIDFILE; // no installable I/O procedures
        return nullptr;
    }
    // A memory file without a block is accepted only with size 0, as there would be nothing behind
    // a larger size.
    if (info.cchBuffer < 0 || (info.fccIOProc == FOURCC_MEM && !info.pchBuffer && info.cchBuffer)) {
        error = MMSYSERR_INVALPARAM;
        return nullptr;
    }
    std::unique_ptr<IoProcedure> io;
    // Null and 0 mean unbuffered. Memory files keep these values, so their transfers go straight
    // to the block.
    char* buffer = nullptr;
    LONG capacity = 0;
    if (info.fccIOProc == FOURCC_MEM) {
        // The image is its own buffer.
        io = OpenMemoryFile(info.pchBuffer, info.cchBuffer, flags);
    } else {
        io = OpenDosFile(name, flags, error);
        if (!io)
            return nullptr;
        // A usable caller's buffer wins over MMIO_ALLOCBUF. Only its pointer is kept, so the
        // caller must leave it in place until the file is closed.
        if (info.pchBuffer && info.cchBuffer > 0) {
            buffer = info.pchBuffer;
            capacity = info.cchBuffer;
        } else if (flags & MMIO_ALLOCBUF) {
            // Leaving buffer null with a capacity above 0 makes MmioFile allocate its own. A
            // cchBuffer of 4096 gives 4096 bytes, 0 gives MMIO_DEFAULTBUFFER.
            capacity = info.cchBuffer > 0 ? info.cchBuffer : MMIO_DEFAULTBUFFER;
        }
    }
    error = MMSYSERR_NOERROR;
    return g_files.Insert(std::make_unique<MmioFile>(std::move(io), flags, buffer, capacity));
}

} // namespace
} // namespace platform::mmio

using namespace platform::mmio;

PLATFORM_API HMMIO mmioOpenA(LPSTR pszFileName, LPMMIOINFO pmmioinfo, DWORD fdwOpen) {
    return platform::ValueAtBoundary<HMMIO>(nullptr, [&]() -> HMMIO {
        UINT error = MMSYSERR_NOERROR;
        HMMIO handle = Open(pszFileName, pmmioinfo, fdwOpen, error);
        // Written on success too, so an old error code does not linger in the caller's structure.
        if (pmmioinfo)
            pmmioinfo->wErrorRet = error;
        return handle;
    });
}

// Converts the name to the ANSI code page and leaves the rest to mmioOpenA, including the setting
// of wErrorRet once the conversion has worked.
PLATFORM_API HMMIO mmioOpenW(LPWSTR pszFileName, LPMMIOINFO pmmioinfo, DWORD fdwOpen) {
    return platform::ValueAtBoundary<HMMIO>(nullptr, [&]() -> HMMIO {
        std::string name;
        if (pszFileName) {
            // The length of -1 makes the count include the terminating zero: "a.wav" needs 6 bytes
            // in a single-byte code page. A result of 0 means the conversion failed.
            int size =
                WideCharToMultiByte(CP_ACP, 0, pszFileName, -1, nullptr, 0, nullptr, nullptr);
            if (size <= 0) {
                if (pmmioinfo)
                    pmmioinfo->wErrorRet = MMIOERR_INVALIDFILE;
                return nullptr;
            }
            name.resize(size_t(size));
            WideCharToMultiByte(CP_ACP, 0, pszFileName, -1, name.data(), size, nullptr, nullptr);
        }
        // A null name stays null instead of becoming an empty string, so memory files can be
        // opened without one.
        return mmioOpenA(pszFileName ? name.data() : nullptr, pmmioinfo, fdwOpen);
    });
}

PLATFORM_API MMRESULT mmioClose(HMMIO hmmio, UINT) {
    return platform::MultimediaEntry([&]() -> MMRESULT {
        // The entry leaves the table before the file is closed, so the handle is invalid
        // afterwards even when the last flush or the close reports an error.
        auto file = g_files.Remove(hmmio);
        return file ? file->Close() : MMSYSERR_INVALHANDLE;
    });
}

PLATFORM_API LONG mmioRead(HMMIO hmmio, HPSTR pch, LONG cch) {
    return platform::ValueAtBoundary<LONG>(-1, [&]() -> LONG {
        MmioFile* file = g_files.Find(hmmio);
        // A null pointer is fine for a request of 0 bytes. Negative counts with a valid pointer
        // are turned down by MmioFile::Read itself.
        return file && (pch || cch == 0) ? file->Read(pch, cch) : -1;
    });
}

PLATFORM_API LONG mmioWrite(HMMIO hmmio, const char* pch, LONG cch) {
    return platform::ValueAtBoundary<LONG>(-1, [&]() -> LONG {
        MmioFile* file = g_files.Find(hmmio);
        return file && (pch || cch == 0) ? file->Write(pch, cch) : -1;
    });
}

PLATFORM_API LONG mmioSeek(HMMIO hmmio, LONG lOffset, int iOrigin) {
    return platform::ValueAtBoundary<LONG>(-1, [&]() -> LONG {
        MmioFile* file = g_files.Find(hmmio);
        return file ? file->Seek(lOffset, iOrigin) : -1;
    });
}

PLATFORM_API MMRESULT mmioGetInfo(HMMIO hmmio, LPMMIOINFO pmmioinfo, UINT) {
    return platform::MultimediaEntry([&]() -> MMRESULT {
        MmioFile* file = g_files.Find(hmmio);
        if (!file)
            return MMSYSERR_INVALHANDLE;
        if (!pmmioinfo)
            return MMSYSERR_INVALPARAM;
        // Overwrites the whole structure, so nothing the caller put there survives.
        file->GetInfo(*pmmioinfo, hmmio);
        return MMSYSERR_NOERROR;
    });
}

PLATFORM_API MMRESULT mmioDescend(HMMIO hmmio, LPMMCKINFO pmmcki, const MMCKINFO* pmmckiParent,
                                  UINT fuDescend) {
    return platform::MultimediaEntry([&]() -> MMRESULT {
        MmioFile* file = g_files.Find(hmmio);
        if (!file)
            return MMSYSERR_INVALHANDLE;
        // The structure works both ways: its ckid and fccType say what to search for, and a
        // successful descend replaces them with the chunk found. On failure it keeps the search
        // values. The parent may be null, which leaves the search unbounded.
        return pmmcki ? Descend(*file, *pmmcki, pmmckiParent, fuDescend) : MMSYSERR_INVALPARAM;
    });
}

PLATFORM_API MMRESULT mmioAscend(HMMIO hmmio, LPMMCKINFO pmmcki, UINT) {
    return platform::MultimediaEntry([&]() -> MMRESULT {
        MmioFile* file = g_files.Find(hmmio);
        if (!file)
            return MMSYSERR_INVALHANDLE;
        // Needs the structure as mmioDescend or mmioCreateChunk left it: dwDataOffset locates the
        // chunk, and MMIO_DIRTY in dwFlags decides whether its size is written back.
        return pmmcki ? Ascend(*file, *pmmcki) : MMSYSERR_INVALPARAM;
    });
}

PLATFORM_API MMRESULT mmioCreateChunk(HMMIO hmmio, LPMMCKINFO pmmcki, UINT fuCreate) {
    return platform::MultimediaEntry([&]() -> MMRESULT {
        MmioFile* file = g_files.Find(hmmio);
        if (!file)
            return MMSYSERR_INVALHANDLE;
        // Fills in dwDataOffset and marks the structure dirty, which the matching mmioAscend
        // relies on to correct the size.
        return pmmcki ? CreateChunk(*file, *pmmcki, fuCreate) : MMSYSERR_INVALPARAM;
    });
}
