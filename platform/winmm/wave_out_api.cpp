// The wave-out entry points: thin calls into the shared wave code.
#include "winmm/wave_calls.h"
#include "winmm/wave_caps.h"
#include "winmm/wave_errors.h"
#include "winmm/wave_open.h"

#include <platform/boundary.h>
#include <platform/wave.h>

#include <climits>

using namespace platform::winmm;

namespace {

// In VolumeMessage this role makes FindStream turn away a handle that belongs to a wave-in stream.
constexpr Role kOut = Role::Out;

// Volume calls take an open handle or a device number (then no stream value).
MMRESULT VolumeMessage(HWAVEOUT hwo, UINT message, DWORD_PTR p1) {
    uintptr_t value = HandleValue(hwo);
    // Values above UINT_MAX take the handle path so that the cast to UINT below cannot cut them
    // down to a device number: 0x100000001 would become device 1. The table makes only values
    // within 32 bits, so FindStream returns null for them and the caller gets
    // MMSYSERR_INVALHANDLE. WAVE_MAPPER, 0xFFFFFFFF, is no handle value and goes on to FindDevice.
    if (IsHandleValue(value) || value > UINT_MAX) {
        // The shared pointer keeps the stream alive through the driver call even if another thread
        // removes the handle meanwhile; the table's lock is already released by then.
        std::shared_ptr<Stream> stream = FindStream(value, kOut);
        return stream ? stream->Message(message, p1) : MMSYSERR_INVALHANDLE;
    }
    DeviceRef device;
    if (MMRESULT result = FindDevice(kOut, UINT(value), &device))
        return result;
    return device.driver->Message(kOut, device.local, message, 0, p1, 0);
}

} // namespace

PLATFORM_API UINT waveOutGetNumDevs(void) {
    return platform::ValueAtBoundary<UINT>(0, [&] { return DeviceCount(kOut); });
}

PLATFORM_API MMRESULT waveOutGetDevCapsA(UINT_PTR uDeviceID, LPWAVEOUTCAPSA pwoc, UINT cbwoc) {
    return platform::MultimediaEntry([&] { return WaveOutCaps(uDeviceID, pwoc, cbwoc); });
}

PLATFORM_API MMRESULT waveOutGetDevCapsW(UINT_PTR uDeviceID, LPWAVEOUTCAPSW pwoc, UINT cbwoc) {
    return platform::MultimediaEntry([&] { return WaveOutCaps(uDeviceID, pwoc, cbwoc); });
}

PLATFORM_API MMRESULT waveOutGetErrorTextA(MMRESULT mmrError, LPSTR pszText, UINT cchText) {
    return platform::MultimediaEntry([&] { return WaveErrorText(mmrError, pszText, cchText); });
}

PLATFORM_API MMRESULT waveOutOpen(LPHWAVEOUT phwo, UINT uDeviceID, LPCWAVEFORMATEX pwfx,
                                  DWORD_PTR dwCallback, DWORD_PTR dwInstance, DWORD fdwOpen) {
    return platform::MultimediaEntry([&]() -> MMRESULT {
        // Stays 0 for a format query, for which OpenWave makes no handle, so *phwo then receives
        // null.
        uintptr_t handle = 0;
        // A null phwo is passed on as a null pointer, not replaced by &handle, so OpenWave can see
        // that the caller has nowhere to receive a handle.
        MMRESULT result = OpenWave({kOut, uDeviceID, pwfx, dwCallback, dwInstance, fdwOpen},
                                   phwo ? &handle : nullptr);
        // Stored only after OpenWave returns, whatever the result: code that runs during the open
        // cannot read the new handle here yet.
        if (phwo)
            *phwo = reinterpret_cast<HWAVEOUT>(handle);
        return result;
    });
}

PLATFORM_API MMRESULT waveOutClose(HWAVEOUT hwo) {
    return platform::MultimediaEntry([&] { return CloseWave(kOut, HandleValue(hwo)); });
}

PLATFORM_API MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh) {
    return platform::MultimediaEntry(
        [&] { return PrepareWave(kOut, HandleValue(hwo), pwh, cbwh); });
}

PLATFORM_API MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh) {
    return platform::MultimediaEntry(
        [&] { return UnprepareWave(kOut, HandleValue(hwo), pwh, cbwh); });
}

PLATFORM_API MMRESULT waveOutWrite(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh) {
    return platform::MultimediaEntry([&] { return QueueWave(kOut, HandleValue(hwo), pwh, cbwh); });
}

PLATFORM_API MMRESULT waveOutPause(HWAVEOUT hwo) {
    // Pause, restart, reset and break-loop share SignalWave and differ only in the driver message
    // they name.
    return platform::MultimediaEntry(
        [&] { return SignalWave(kOut, HandleValue(hwo), WODM_PAUSE); });
}

PLATFORM_API MMRESULT waveOutRestart(HWAVEOUT hwo) {
    return platform::MultimediaEntry(
        [&] { return SignalWave(kOut, HandleValue(hwo), WODM_RESTART); });
}

PLATFORM_API MMRESULT waveOutReset(HWAVEOUT hwo) {
    return platform::MultimediaEntry(
        [&] { return SignalWave(kOut, HandleValue(hwo), WODM_RESET); });
}

PLATFORM_API MMRESULT waveOutBreakLoop(HWAVEOUT hwo) {
    return platform::MultimediaEntry(
        [&] { return SignalWave(kOut, HandleValue(hwo), WODM_BREAKLOOP); });
}

PLATFORM_API MMRESULT waveOutGetPosition(HWAVEOUT hwo, LPMMTIME pmmt, UINT cbmmt) {
    return platform::MultimediaEntry(
        [&] { return WavePosition(kOut, HandleValue(hwo), pmmt, cbmmt); });
}

PLATFORM_API MMRESULT waveOutGetVolume(HWAVEOUT hwo, LPDWORD pdwVolume) {
    return platform::MultimediaEntry([&]() -> MMRESULT {
        // Checked here because further down the pointer travels as a plain DWORD_PTR, the address
        // the volume is written to.
        if (!pdwVolume)
            return MMSYSERR_INVALPARAM;
        return VolumeMessage(hwo, WODM_GETVOLUME, reinterpret_cast<DWORD_PTR>(pdwVolume));
    });
}

PLATFORM_API MMRESULT waveOutSetVolume(HWAVEOUT hwo, DWORD dwVolume) {
    // Here p1 carries the volume itself, not an address as in waveOutGetVolume.
    return platform::MultimediaEntry([&] { return VolumeMessage(hwo, WODM_SETVOLUME, dwVolume); });
}

PLATFORM_API MMRESULT waveOutGetID(HWAVEOUT hwo, LPUINT puDeviceID) {
    return platform::MultimediaEntry([&] { return WaveId(kOut, HandleValue(hwo), puDeviceID); });
}
