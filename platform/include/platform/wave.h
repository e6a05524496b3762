// The wave API for programs: the wave-out and wave-in devices of every loaded
// wave driver, numbered one after another, and the mixer entry. The calls
// answer with MMRESULT codes.
#pragma once

#include <platform/mmddk.h>
#include <platform/mmsystem.h>

typedef UINT* LPUINT;
typedef HMIXER* LPHMIXER;

// The longest text that the error-text calls give, with its terminator.
#define MAXERRORLENGTH 256

// ---- wave-out ----
PLATFORM_API UINT waveOutGetNumDevs(void);
// uDeviceID is a device number, WAVE_MAPPER or an open wave-out handle.
PLATFORM_API MMRESULT waveOutGetDevCapsA(UINT_PTR uDeviceID, LPWAVEOUTCAPSA pwoc, UINT cbwoc);
PLATFORM_API MMRESULT waveOutGetDevCapsW(UINT_PTR uDeviceID, LPWAVEOUTCAPSW pwoc, UINT cbwoc);
PLATFORM_API MMRESULT waveOutGetErrorTextA(MMRESULT mmrError, LPSTR pszText, UINT cchText);
PLATFORM_API MMRESULT waveOutOpen(LPHWAVEOUT phwo, UINT uDeviceID, LPCWAVEFORMATEX pwfx,
                                  DWORD_PTR dwCallback, DWORD_PTR dwInstance, DWORD fdwOpen);
PLATFORM_API MMRESULT waveOutClose(HWAVEOUT hwo);
PLATFORM_API MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
PLATFORM_API MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
PLATFORM_API MMRESULT waveOutWrite(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
PLATFORM_API MMRESULT waveOutPause(HWAVEOUT hwo);
PLATFORM_API MMRESULT waveOutRestart(HWAVEOUT hwo);
PLATFORM_API MMRESULT waveOutReset(HWAVEOUT hwo);
PLATFORM_API MMRESULT waveOutBreakLoop(HWAVEOUT hwo);
PLATFORM_API MMRESULT waveOutGetPosition(HWAVEOUT hwo, LPMMTIME pmmt, UINT cbmmt);
// hwo is an open handle or a device number cast to HWAVEOUT.
PLATFORM_API MMRESULT waveOutGetVolume(HWAVEOUT hwo, LPDWORD pdwVolume);
PLATFORM_API MMRESULT waveOutSetVolume(HWAVEOUT hwo, DWORD dwVolume);
PLATFORM_API MMRESULT waveOutGetID(HWAVEOUT hwo, LPUINT puDeviceID);

// ---- wave-in ----
PLATFORM_API UINT waveInGetNumDevs(void);
PLATFORM_API MMRESULT waveInGetDevCapsA(UINT_PTR uDeviceID, LPWAVEINCAPSA pwic, UINT cbwic);
PLATFORM_API MMRESULT waveInGetDevCapsW(UINT_PTR uDeviceID, LPWAVEINCAPSW pwic, UINT cbwic);
PLATFORM_API MMRESULT waveInGetErrorTextA(MMRESULT mmrError, LPSTR pszText, UINT cchText);
PLATFORM_API MMRESULT waveInOpen(LPHWAVEIN phwi, UINT uDeviceID, LPCWAVEFORMATEX pwfx,
                                 DWORD_PTR dwCallback, DWORD_PTR dwInstance, DWORD fdwOpen);
PLATFORM_API MMRESULT waveInClose(HWAVEIN hwi);
PLATFORM_API MMRESULT waveInPrepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh);
PLATFORM_API MMRESULT waveInUnprepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh);
PLATFORM_API MMRESULT waveInAddBuffer(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh);
PLATFORM_API MMRESULT waveInStart(HWAVEIN hwi);
PLATFORM_API MMRESULT waveInStop(HWAVEIN hwi);
PLATFORM_API MMRESULT waveInReset(HWAVEIN hwi);
PLATFORM_API MMRESULT waveInGetPosition(HWAVEIN hwi, LPMMTIME pmmt, UINT cbmmt);
PLATFORM_API MMRESULT waveInGetID(HWAVEIN hwi, LPUINT puDeviceID);

// ---- mixers ----
#define MIXER_OBJECTF_MIXER 0x00000000u

// What a mixer driver gets with MXDM_OPEN (parameter 1).
typedef struct tMIXEROPENDESC {
    HMIXER hmx;
    LPVOID pReserved0;
    DWORD_PTR dwCallback;
    DWORD_PTR dwInstance;
    DWORD_PTR dnDevNode;
} MIXEROPENDESC, *PMIXEROPENDESC, *LPMIXEROPENDESC;

PLATFORM_API UINT mixerGetNumDevs(void);
// uMxId is a mixer number or an open mixer handle.
PLATFORM_API MMRESULT mixerGetDevCapsA(UINT_PTR uMxId, LPMIXERCAPSA pmxcaps, UINT cbmxcaps);
PLATFORM_API MMRESULT mixerGetDevCapsW(UINT_PTR uMxId, LPMIXERCAPSW pmxcaps, UINT cbmxcaps);
PLATFORM_API MMRESULT mixerOpen(LPHMIXER phmx, UINT uMxId, DWORD_PTR dwCallback,
                                DWORD_PTR dwInstance, DWORD fdwOpen);
PLATFORM_API MMRESULT mixerClose(HMIXER hmx);
// A driver's own message (DRV_USER and above) to an open mixer or a mixer number.
PLATFORM_API DWORD mixerMessage(HMIXER hmx, UINT uMsg, DWORD_PTR dwParam1, DWORD_PTR dwParam2);

#ifdef UNICODE
#define waveOutGetDevCaps waveOutGetDevCapsW
#define waveInGetDevCaps waveInGetDevCapsW
#define mixerGetDevCaps mixerGetDevCapsW
#else
#define waveOutGetDevCaps waveOutGetDevCapsA
#define waveInGetDevCaps waveInGetDevCapsA
#define mixerGetDevCaps mixerGetDevCapsA
#endif
