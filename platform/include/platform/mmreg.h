// Registered wave format tags and the format records that extend WAVEFORMATEX.
#pragma once

#include <platform/mmsystem.h>
#include <platform/types.h>

// Names the codecs a WAVEFORMATEX can announce in wFormatTag and lays out the longer record that
// MPEG Layer-3 needs after that common part. WAVEFILTER is the filter argument of acmStreamOpen.
#define WAVE_FORMAT_UNKNOWN 0x0000u
#define WAVE_FORMAT_ADPCM 0x0002u
#define WAVE_FORMAT_IEEE_FLOAT 0x0003u
#define WAVE_FORMAT_ALAW 0x0006u
#define WAVE_FORMAT_MULAW 0x0007u
#define WAVE_FORMAT_DIALOGIC_OKI_ADPCM 0x0017u
#define WAVE_FORMAT_MPEGLAYER3 0x0055u
#define WAVE_FORMAT_EXTENSIBLE 0xFFFEu

// The bytes that follow wfx, and so the cbSize for this format: 2 + 4 + 2 + 2 + 2 = 12.
#define MPEGLAYER3_WFX_EXTRA_BYTES 12
#define MPEGLAYER3_ID_UNKNOWN 0
#define MPEGLAYER3_ID_MPEG 1
#define MPEGLAYER3_ID_CONSTANTFRAMESIZE 2
#define MPEGLAYER3_FLAG_PADDING_ISO 0x00000000u
#define MPEGLAYER3_FLAG_PADDING_ON 0x00000001u
#define MPEGLAYER3_FLAG_PADDING_OFF 0x00000002u

#pragma pack(push, 1)
// Byte packing matters at the end: the fields stop at byte 30, and default alignment of fdwFlags
// would round the size up to 32.
typedef struct mpeglayer3waveformat_tag {
    WAVEFORMATEX wfx;
    WORD wID;
    DWORD fdwFlags;
    WORD nBlockSize;
    WORD nFramesPerBlock;
    WORD nCodecDelay;
} MPEGLAYER3WAVEFORMAT, *PMPEGLAYER3WAVEFORMAT, *LPMPEGLAYER3WAVEFORMAT;

typedef struct wavefilter_tag {
    DWORD cbStruct;
    DWORD dwFilterTag;
    DWORD fdwFilter;
    DWORD dwReserved[5];
} WAVEFILTER, *PWAVEFILTER, *LPWAVEFILTER;
#pragma pack(pop)

static_assert(sizeof(MPEGLAYER3WAVEFORMAT) == 30, "the MPEG Layer-3 format record is 30 bytes");
static_assert(sizeof(WAVEFILTER) == 32, "the wave filter record is 32 bytes");
