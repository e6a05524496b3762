// The audio compression manager: format suggestions and conversion streams.
// It offers the converters of the platform itself and no installable drivers.
#pragma once

#include <platform/mmreg.h>
#include <platform/mmsystem.h>
#include <platform/types.h>

// Describes conversion between two wave formats as a stream. acmFormatSuggest can propose a
// destination format, acmStreamOpen ties source and destination together, and acmStreamSize
// estimates the buffer for the other side. Each ACMSTREAMHEADER then goes through prepare, any
// number of conversions and unprepare before acmStreamClose. The header carries the buffers in and
// the used byte counts out, so it is the state the caller and the converter share.
typedef struct HACMDRIVERID__* HACMDRIVERID;
typedef struct HACMDRIVER__* HACMDRIVER;
typedef struct HACMSTREAM__* HACMSTREAM;
typedef struct HACMOBJ__* HACMOBJ;
typedef HACMSTREAM* LPHACMSTREAM;

#define ACMERR_BASE 512u
#define ACMERR_NOTPOSSIBLE (ACMERR_BASE + 0)
#define ACMERR_BUSY (ACMERR_BASE + 1)
#define ACMERR_UNPREPARED (ACMERR_BASE + 2)
#define ACMERR_CANCELED (ACMERR_BASE + 3)

#define ACM_METRIC_COUNT_DRIVERS 1u
#define ACM_METRIC_COUNT_CODECS 2u
#define ACM_METRIC_COUNT_CONVERTERS 3u
#define ACM_METRIC_COUNT_FILTERS 4u
#define ACM_METRIC_COUNT_DISABLED 5u
#define ACM_METRIC_COUNT_HARDWARE 6u
// The LOCAL counts repeat the five general ones in the same order, 19 higher: drivers go from 1 to
// 20, disabled ones from 5 to 24.
#define ACM_METRIC_COUNT_LOCAL_DRIVERS 20u
#define ACM_METRIC_COUNT_LOCAL_CODECS 21u
#define ACM_METRIC_COUNT_LOCAL_CONVERTERS 22u
#define ACM_METRIC_COUNT_LOCAL_FILTERS 23u
#define ACM_METRIC_COUNT_LOCAL_DISABLED 24u
#define ACM_METRIC_HARDWARE_WAVE_INPUT 30u
#define ACM_METRIC_HARDWARE_WAVE_OUTPUT 31u
#define ACM_METRIC_MAX_SIZE_FORMAT 50u
#define ACM_METRIC_MAX_SIZE_FILTER 51u
#define ACM_METRIC_DRIVER_SUPPORT 100u
#define ACM_METRIC_DRIVER_PRIORITY 101u

// These flags say which fields of the destination format the caller has already filled in and
// wants kept; the remaining ones are for the suggestion to choose.
#define ACM_FORMATSUGGESTF_WFORMATTAG 0x00010000u
#define ACM_FORMATSUGGESTF_NCHANNELS 0x00020000u
#define ACM_FORMATSUGGESTF_NSAMPLESPERSEC 0x00040000u
#define ACM_FORMATSUGGESTF_WBITSPERSAMPLE 0x00080000u
#define ACM_FORMATSUGGESTF_TYPEMASK 0x00FF0000u

#define ACM_STREAMOPENF_QUERY 0x00000001u
#define ACM_STREAMOPENF_ASYNC 0x00000002u
#define ACM_STREAMOPENF_NONREALTIME 0x00000004u

// Zero, so it cannot be found with a bit test; mask with ACM_STREAMSIZEF_QUERYMASK and compare.
#define ACM_STREAMSIZEF_SOURCE 0x00000000u
#define ACM_STREAMSIZEF_DESTINATION 0x00000001u
#define ACM_STREAMSIZEF_QUERYMASK 0x0000000Fu

#define ACM_STREAMCONVERTF_BLOCKALIGN 0x00000004u
#define ACM_STREAMCONVERTF_START 0x00000010u
#define ACM_STREAMCONVERTF_END 0x00000020u

#define ACMSTREAMHEADER_STATUSF_DONE 0x00010000u
#define ACMSTREAMHEADER_STATUSF_PREPARED 0x00020000u
#define ACMSTREAMHEADER_STATUSF_INQUEUE 0x00100000u

// Words the driver keeps in a header; more of them where pointers are wider.
#if UINTPTR_MAX > 0xFFFFFFFFu
#define _DRVRESERVED 15
#else
#define _DRVRESERVED 10
#endif

// With 4-byte pointers the eleven leading fields take 44 bytes and the ten reserved words 40,
// which gives the asserted 84. With 8-byte pointers it is 64 + 60 = 124, rounded up to 128, so
// cbStruct should come from sizeof and not from a constant.
typedef struct tACMSTREAMHEADER {
    DWORD cbStruct;
    DWORD fdwStatus;
    DWORD_PTR dwUser;
    LPBYTE pbSrc;
    DWORD cbSrcLength;
    DWORD cbSrcLengthUsed;
    DWORD_PTR dwSrcUser;
    LPBYTE pbDst;
    DWORD cbDstLength;
    DWORD cbDstLengthUsed;
    DWORD_PTR dwDstUser;
    DWORD dwReservedDriver[_DRVRESERVED];
} ACMSTREAMHEADER, *PACMSTREAMHEADER, *LPACMSTREAMHEADER;

static_assert(sizeof(void*) != 4 || sizeof(ACMSTREAMHEADER) == 84, "the stream header is 84 bytes");

// pMetric is untyped, so what it must point to depends on uMetric.
PLATFORM_API MMRESULT acmMetrics(HACMOBJ hao, UINT uMetric, LPVOID pMetric);
// cbwfxDst is the room at pwfxDst, which must cover the extra bytes of the suggested format: 30
// for an MPEG Layer-3 record, not 18.
PLATFORM_API MMRESULT acmFormatSuggest(HACMDRIVER had, LPWAVEFORMATEX pwfxSrc,
                                       LPWAVEFORMATEX pwfxDst, DWORD cbwfxDst, DWORD fdwSuggest);
PLATFORM_API MMRESULT acmStreamOpen(LPHACMSTREAM phas, HACMDRIVER had, LPWAVEFORMATEX pwfxSrc,
                                    LPWAVEFORMATEX pwfxDst, LPWAVEFILTER pwfltr,
                                    DWORD_PTR dwCallback, DWORD_PTR dwInstance, DWORD fdwOpen);
PLATFORM_API MMRESULT acmStreamClose(HACMSTREAM has, DWORD fdwClose);
// The unit of cbInput follows fdwSize: source bytes ask for a destination size, destination bytes
// for a source size.
PLATFORM_API MMRESULT acmStreamSize(HACMSTREAM has, DWORD cbInput, LPDWORD pdwOutputBytes,
                                    DWORD fdwSize);
PLATFORM_API MMRESULT acmStreamPrepareHeader(HACMSTREAM has, LPACMSTREAMHEADER pash,
                                             DWORD fdwPrepare);
PLATFORM_API MMRESULT acmStreamUnprepareHeader(HACMSTREAM has, LPACMSTREAMHEADER pash,
                                               DWORD fdwUnprepare);
// cbSrcLengthUsed may be less than cbSrcLength; the caller has to present the unused tail again
// with the next block.
PLATFORM_API MMRESULT acmStreamConvert(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD fdwConvert);
