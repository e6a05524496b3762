// Multimedia file I/O: buffered files and memory images, and the RIFF chunk
// navigation built on them.
#pragma once

#include <platform/mmsystem.h>
#include <platform/types.h>

#include <stdio.h> // SEEK_SET, SEEK_CUR, SEEK_END for mmioSeek

// Declares the calls that open, read, write and seek a multimedia file, plus three that walk or
// build its RIFF structure. mmioOpen yields the HMMIO that the other calls take until mmioClose
// ends its use. The place in the chunk tree lives in MMCKINFO records the caller owns: mmioDescend
// or mmioCreateChunk fills one on entering a chunk, and mmioAscend takes the same record to leave
// it. Nested chunks therefore need one record per level, kept until that level is left.
typedef struct HMMIO__* HMMIO;
typedef char* HPSTR;
typedef HANDLE HTASK;
typedef LRESULT (*LPMMIOPROC)(LPSTR lpmmioinfo, UINT uMsg, LPARAM lParam1, LPARAM lParam2);

// Starts above the MMSYSERR_ codes (up to 21) and the WAVERR_ codes (32 to 35), so one MMRESULT
// can carry a code of either family or of this one. MMIOERR_CHUNKNOTFOUND, for example, is 265.
#define MMIOERR_BASE 256u
#define MMIOERR_FILENOTFOUND (MMIOERR_BASE + 1)
#define MMIOERR_OUTOFMEMORY (MMIOERR_BASE + 2)
#define MMIOERR_CANNOTOPEN (MMIOERR_BASE + 3)
#define MMIOERR_CANNOTCLOSE (MMIOERR_BASE + 4)
#define MMIOERR_CANNOTREAD (MMIOERR_BASE + 5)
#define MMIOERR_CANNOTWRITE (MMIOERR_BASE + 6)
#define MMIOERR_CANNOTSEEK (MMIOERR_BASE + 7)
#define MMIOERR_CANNOTEXPAND (MMIOERR_BASE + 8)
#define MMIOERR_CHUNKNOTFOUND (MMIOERR_BASE + 9)
#define MMIOERR_UNBUFFERED (MMIOERR_BASE + 10)
#define MMIOERR_PATHNOTFOUND (MMIOERR_BASE + 11)
#define MMIOERR_ACCESSDENIED (MMIOERR_BASE + 12)
#define MMIOERR_SHARINGVIOLATION (MMIOERR_BASE + 13)
#define MMIOERR_NETWORKERROR (MMIOERR_BASE + 14)
#define MMIOERR_TOOMANYOPENFILES (MMIOERR_BASE + 15)
#define MMIOERR_INVALIDFILE (MMIOERR_BASE + 16)

// Open flags.
#define MMIO_RWMODE 0x00000003u
// A field to mask and compare, not a set of independent bits: MMIO_DENYREAD (0x30) contains the
// bits of both MMIO_EXCLUSIVE (0x10) and MMIO_DENYWRITE (0x20).
#define MMIO_SHAREMODE 0x00000070u
#define MMIO_CREATE 0x00001000u
#define MMIO_PARSE 0x00000100u
#define MMIO_DELETE 0x00000200u
#define MMIO_EXIST 0x00004000u
#define MMIO_ALLOCBUF 0x00010000u
#define MMIO_GETTEMP 0x00020000u
#define MMIO_DIRTY 0x10000000u
#define MMIO_READ 0x00000000u
#define MMIO_WRITE 0x00000001u
#define MMIO_READWRITE 0x00000002u
#define MMIO_COMPAT 0x00000000u
#define MMIO_EXCLUSIVE 0x00000010u
#define MMIO_DENYWRITE 0x00000020u
#define MMIO_DENYREAD 0x00000030u
#define MMIO_DENYNONE 0x00000040u

// Chunk navigation flags.
#define MMIO_FINDCHUNK 0x0010u
#define MMIO_FINDRIFF 0x0020u
#define MMIO_FINDLIST 0x0040u
// Shares its value with MMIO_FINDRIFF, so the call decides the meaning: fuCreate of
// mmioCreateChunk or fuDescend of mmioDescend.
#define MMIO_CREATERIFF 0x0020u
#define MMIO_CREATELIST 0x0040u

#define MMIO_DEFAULTBUFFER 8192

#define FOURCC_RIFF mmioFOURCC('R', 'I', 'F', 'F')
#define FOURCC_LIST mmioFOURCC('L', 'I', 'S', 'T')
#define FOURCC_DOS mmioFOURCC('D', 'O', 'S', ' ')
#define FOURCC_MEM mmioFOURCC('M', 'E', 'M', ' ')

typedef struct _MMIOINFO {
    DWORD dwFlags;
    FOURCC fccIOProc;
    LPMMIOPROC pIOProc;
    UINT wErrorRet;
    HTASK htask;
    LONG cchBuffer;
    HPSTR pchBuffer;
    HPSTR pchNext;
    HPSTR pchEndRead;
    HPSTR pchEndWrite;
    LONG lBufOffset;
    LONG lDiskOffset;
    DWORD adwInfo[3];
    DWORD dwReserved1;
    DWORD dwReserved2;
    HMMIO hmmio;
} MMIOINFO, *PMMIOINFO, *LPMMIOINFO;
typedef const MMIOINFO* LPCMMIOINFO;

// A RIFF chunk header takes 8 bytes, so a chunk that starts at offset 12 with cksize 16 has
// dwDataOffset 20 and its data ends at 36.
typedef struct _MMCKINFO {
    FOURCC ckid;
    DWORD cksize;
    FOURCC fccType;
    DWORD dwDataOffset;
    DWORD dwFlags;
} MMCKINFO, *PMMCKINFO, *LPMMCKINFO;
typedef const MMCKINFO* LPCMMCKINFO;

static_assert(sizeof(MMCKINFO) == 20, "the chunk record is 20 bytes");
// Tested only where pointers take 4 bytes: 18 four-byte slots make 72. With wider pointers the
// record grows and the first operand lets the assertion pass.
static_assert(sizeof(void*) != 4 || sizeof(MMIOINFO) == 72, "the file record is 72 bytes");

PLATFORM_API HMMIO mmioOpenA(LPSTR pszFileName, LPMMIOINFO pmmioinfo, DWORD fdwOpen);
PLATFORM_API HMMIO mmioOpenW(LPWSTR pszFileName, LPMMIOINFO pmmioinfo, DWORD fdwOpen);
PLATFORM_API MMRESULT mmioClose(HMMIO hmmio, UINT fuClose);
PLATFORM_API LONG mmioRead(HMMIO hmmio, HPSTR pch, LONG cch);
PLATFORM_API LONG mmioWrite(HMMIO hmmio, const char* pch, LONG cch);
PLATFORM_API LONG mmioSeek(HMMIO hmmio, LONG lOffset, int iOrigin);
PLATFORM_API MMRESULT mmioGetInfo(HMMIO hmmio, LPMMIOINFO pmmioinfo, UINT fuInfo);
PLATFORM_API MMRESULT mmioDescend(HMMIO hmmio, LPMMCKINFO pmmcki, const MMCKINFO* pmmckiParent,
                                  UINT fuDescend);
PLATFORM_API MMRESULT mmioAscend(HMMIO hmmio, LPMMCKINFO pmmcki, UINT fuAscend);
PLATFORM_API MMRESULT mmioCreateChunk(HMMIO hmmio, LPMMCKINFO pmmcki, UINT fuCreate);

#ifdef UNICODE
#define mmioOpen mmioOpenW
#else
#define mmioOpen mmioOpenA
#endif
