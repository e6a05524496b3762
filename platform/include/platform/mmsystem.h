// Multimedia basics shared by the wave API, the file I/O and the compression
// manager: result codes, the wave format record, and the wave types that
// programs and drivers share.
#pragma once

#include <platform/types.h>

// Supplies the vocabulary that the wave, mixer, file and compression interfaces have in common,
// with no functions of its own. Results travel as an MMRESULT, whose code families start at
// separate bases. A sound format travels as a WAVEFORMATEX, sample data as a WAVEHDR, and a stream
// position as an MMTIME. The sizes and field order of these records are a binary contract between
// programs and drivers, which is why the format records are packed and checked at compile time.
typedef UINT MMRESULT;
typedef DWORD FOURCC;

#define MMSYSERR_NOERROR 0u
#define MMSYSERR_ERROR 1u
#define MMSYSERR_BADDEVICEID 2u
#define MMSYSERR_NOTENABLED 3u
#define MMSYSERR_ALLOCATED 4u
#define MMSYSERR_INVALHANDLE 5u
#define MMSYSERR_NODRIVER 6u
#define MMSYSERR_NOMEM 7u
#define MMSYSERR_NOTSUPPORTED 8u
#define MMSYSERR_BADERRNUM 9u
#define MMSYSERR_INVALFLAG 10u
#define MMSYSERR_INVALPARAM 11u
#define MMSYSERR_HANDLEBUSY 12u
#define MMSYSERR_INVALIDALIAS 13u
#define MMSYSERR_BADDB 14u
#define MMSYSERR_KEYNOTFOUND 15u
#define MMSYSERR_READERROR 16u
#define MMSYSERR_WRITEERROR 17u
#define MMSYSERR_DELETEERROR 18u
#define MMSYSERR_VALNOTFOUND 19u
#define MMSYSERR_NODRIVERCB 20u
#define MMSYSERR_MOREDATA 21u
// The upper bound of this family, equal to MMSYSERR_MOREDATA and not a further code. A switch with
// a case for both would not compile, and a new code at the end has to move this value too.
#define MMSYSERR_LASTERROR 21u

// Puts the first character in the lowest byte, so on a little-endian machine the code lies in
// memory in reading order: 'L', 'I', 'S', 'T' gives 0x5453494C. The cast to BYTE comes before the
// widening because a signed char of 0x80 or more would otherwise spread its sign bits over the
// other characters.
#define mmioFOURCC(a, b, c, d)                                                                     \
    ((FOURCC)(BYTE)(a) | ((FOURCC)(BYTE)(b) << 8) | ((FOURCC)(BYTE)(c) << 16) |                    \
     ((FOURCC)(BYTE)(d) << 24))

#define WAVE_FORMAT_PCM 1u

#pragma pack(push, 1)
// For PCM the fields depend on each other: 2 channels of 16 bits give nBlockAlign 4, and at 44100
// samples per second nAvgBytesPerSec is 176400. cbSize counts only the bytes that follow this
// record, not the record itself, so code that copies a format must take 18 + cbSize bytes for a
// non-PCM tag.
typedef struct tWAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
} WAVEFORMATEX, *PWAVEFORMATEX, *LPWAVEFORMATEX;
typedef const WAVEFORMATEX* LPCWAVEFORMATEX;

typedef struct waveformat_tag {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
} WAVEFORMAT, *PWAVEFORMAT, *LPWAVEFORMAT;

// The older PCM form, which ends before cbSize. Code handed one through a WAVEFORMATEX pointer
// must not read cbSize, since that lies past the 16 bytes. Packing keeps wBitsPerSample at offset
// 14, the same place as in WAVEFORMATEX.
typedef struct pcmwaveformat_tag {
    WAVEFORMAT wf;
    WORD wBitsPerSample;
} PCMWAVEFORMAT, *PPCMWAVEFORMAT, *LPPCMWAVEFORMAT;
#pragma pack(pop)

static_assert(sizeof(WAVEFORMATEX) == 18, "the wave format record is 18 bytes");
static_assert(sizeof(PCMWAVEFORMAT) == 16, "the PCM wave format record is 16 bytes");

// ---- wave devices ----
typedef UINT MMVERSION;
typedef struct HDRVR__* HDRVR;
// Each handle points to its own undefined structure, so the compiler rejects a mix-up. Passing an
// HWAVEOUT or HWAVEIN where an HWAVE is wanted, as in WAVEOPENDESC, takes an explicit cast.
typedef struct HWAVE__* HWAVE;
typedef struct HWAVEOUT__* HWAVEOUT;
typedef struct HWAVEIN__* HWAVEIN;
typedef HWAVEOUT* LPHWAVEOUT;
typedef HWAVEIN* LPHWAVEIN;
typedef struct HMIXER__* HMIXER;

// The largest UINT, standing in the place of a device number; a range check against the device
// count has to let it through first.
#define WAVE_MAPPER ((UINT)-1)

#define WAVERR_BASE 32u
#define WAVERR_BADFORMAT (WAVERR_BASE + 0)
#define WAVERR_STILLPLAYING (WAVERR_BASE + 1)
#define WAVERR_UNPREPARED (WAVERR_BASE + 2)
#define WAVERR_SYNC (WAVERR_BASE + 3)
#define WAVERR_LASTERROR (WAVERR_BASE + 3)

// Notifications of a wave stream, to callbacks and (as MM_ messages) to windows.
#define WOM_OPEN 0x3BBu
#define WOM_CLOSE 0x3BCu
#define WOM_DONE 0x3BDu
#define WIM_OPEN 0x3BEu
#define WIM_CLOSE 0x3BFu
#define WIM_DATA 0x3C0u
#define MM_WOM_OPEN WOM_OPEN
#define MM_WOM_CLOSE WOM_CLOSE
#define MM_WOM_DONE WOM_DONE
#define MM_WIM_OPEN WIM_OPEN
#define MM_WIM_CLOSE WIM_CLOSE
#define MM_WIM_DATA WIM_DATA

// Open flags.
#define CALLBACK_TYPEMASK 0x00070000u
#define CALLBACK_NULL 0x00000000u
#define CALLBACK_WINDOW 0x00010000u
#define CALLBACK_TASK 0x00020000u
#define CALLBACK_THREAD CALLBACK_TASK
#define CALLBACK_FUNCTION 0x00030000u
#define CALLBACK_EVENT 0x00050000u
// An open flag despite its prefix. WAVE_FORMAT_PCM, WAVE_FORMAT_QUERY and WAVE_FORMAT_1M08 are all
// 1, and belong to wFormatTag, the open flags and dwFormats respectively.
#define WAVE_FORMAT_QUERY 0x0001u
#define WAVE_ALLOWSYNC 0x0002u
#define WAVE_MAPPED 0x0004u
#define WAVE_FORMAT_DIRECT 0x0008u

// The header and the buffer at lpData are shared with the driver while WHDR_INQUEUE is set, so
// neither may be freed or moved until the block comes back with WHDR_DONE.
typedef struct wavehdr_tag {
    LPSTR lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    struct wavehdr_tag* lpNext;
    DWORD_PTR reserved;
} WAVEHDR, *PWAVEHDR, *LPWAVEHDR;

#define WHDR_DONE 0x00000001u
#define WHDR_PREPARED 0x00000002u
#define WHDR_BEGINLOOP 0x00000004u
#define WHDR_ENDLOOP 0x00000008u
#define WHDR_INQUEUE 0x00000010u

#define MAXPNAMELEN 32

typedef struct tagWAVEOUTCAPSA {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    CHAR szPname[MAXPNAMELEN];
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
    DWORD dwSupport;
} WAVEOUTCAPSA, *PWAVEOUTCAPSA, *LPWAVEOUTCAPSA;

// Differs from the A form in the character type of szPname alone, which shifts the fields after
// it; the two records cannot be cast to each other.
typedef struct tagWAVEOUTCAPSW {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    WCHAR szPname[MAXPNAMELEN];
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
    DWORD dwSupport;
} WAVEOUTCAPSW, *PWAVEOUTCAPSW, *LPWAVEOUTCAPSW;

typedef struct tagWAVEINCAPSA {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    CHAR szPname[MAXPNAMELEN];
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
} WAVEINCAPSA, *PWAVEINCAPSA, *LPWAVEINCAPSA;

typedef struct tagWAVEINCAPSW {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    WCHAR szPname[MAXPNAMELEN];
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
} WAVEINCAPSW, *PWAVEINCAPSW, *LPWAVEINCAPSW;

#define MM_MICROSOFT 1

// Standard format flags of the capability records.
#define WAVE_INVALIDFORMAT 0x00000000u
// Four bits serve each sample rate, in the order mono 8-bit, stereo 8-bit, mono 16-bit, stereo
// 16-bit. The next rate begins four bits higher, as 0x10 for WAVE_FORMAT_2M08.
#define WAVE_FORMAT_1M08 0x00000001u
#define WAVE_FORMAT_1S08 0x00000002u
#define WAVE_FORMAT_1M16 0x00000004u
#define WAVE_FORMAT_1S16 0x00000008u
#define WAVE_FORMAT_2M08 0x00000010u
#define WAVE_FORMAT_2S08 0x00000020u
#define WAVE_FORMAT_2M16 0x00000040u
#define WAVE_FORMAT_2S16 0x00000080u
#define WAVE_FORMAT_4M08 0x00000100u
#define WAVE_FORMAT_4S08 0x00000200u
#define WAVE_FORMAT_4M16 0x00000400u
#define WAVE_FORMAT_4S16 0x00000800u
#define WAVE_FORMAT_48M08 0x00001000u
#define WAVE_FORMAT_48S08 0x00002000u
#define WAVE_FORMAT_48M16 0x00004000u
#define WAVE_FORMAT_48S16 0x00008000u
#define WAVE_FORMAT_96M08 0x00010000u
#define WAVE_FORMAT_96S08 0x00020000u
#define WAVE_FORMAT_96M16 0x00040000u
#define WAVE_FORMAT_96S16 0x00080000u

#define WAVECAPS_PITCH 0x0001u
#define WAVECAPS_PLAYBACKRATE 0x0002u
#define WAVECAPS_VOLUME 0x0004u
#define WAVECAPS_LRVOLUME 0x0008u
#define WAVECAPS_SYNC 0x0010u
#define WAVECAPS_SAMPLEACCURATE 0x0020u

#define TIME_MS 0x0001u
#define TIME_SAMPLES 0x0002u
#define TIME_BYTES 0x0004u
#define TIME_SMPTE 0x0008u
#define TIME_MIDI 0x0010u
#define TIME_TICKS 0x0020u

// wType tells which union member holds the value, so read it before touching u. The pad bytes
// bring smpte to 8 bytes, which sets the size of the union.
typedef struct mmtime_tag {
    UINT wType;
    union {
        DWORD ms;
        DWORD sample;
        DWORD cb;
        DWORD ticks;
        struct {
            BYTE hour;
            BYTE min;
            BYTE sec;
            BYTE frame;
            BYTE fps;
            BYTE dummy;
            BYTE pad[2];
        } smpte;
        struct {
            DWORD songptrpos;
        } midi;
    } u;
} MMTIME, *PMMTIME, *LPMMTIME;

// ---- mixers ----
#define MIXERR_BASE 1024u
#define MIXERR_INVALLINE (MIXERR_BASE + 0)
#define MIXERR_INVALCONTROL (MIXERR_BASE + 1)
#define MIXERR_INVALVALUE (MIXERR_BASE + 2)

typedef struct tagMIXERCAPSW {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    WCHAR szPname[MAXPNAMELEN];
    DWORD fdwSupport;
    DWORD cDestinations;
} MIXERCAPSW, *PMIXERCAPSW, *LPMIXERCAPSW;

typedef struct tagMIXERCAPSA {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    CHAR szPname[MAXPNAMELEN];
    DWORD fdwSupport;
    DWORD cDestinations;
} MIXERCAPSA, *PMIXERCAPSA, *LPMIXERCAPSA;
