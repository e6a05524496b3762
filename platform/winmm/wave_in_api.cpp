// The wave-in entry points: thin calls into the shared wave code.
#include "winmm/wave_calls.h"
#include "winmm/wave_caps.h"
#include "winmm/wave_errors.h"
#include "winmm/wave_open.h"

#include <platform/boundary.h>
#include <platform/wave.h>

using namespace platform::winmm;

namespace {

// Goes with every handle below, so a wave-out handle is refused although both directions share the
// code behind these calls.
constexpr Role kIn = Role::In;

} // namespace

// Each call asks the drivers for their counts anew, so the result can change while the process
// runs. The first use of the driver list also loads the drivers.
PLATFORM_API UINT waveInGetNumDevs(void) {
    return platform::ValueAtBoundary<UINT>(0, [&] { return DeviceCount(kIn); });
}

// The pointer type selects the overload: LPWAVEINCAPSA reaches the one that converts the name,
// LPWAVEINCAPSW the one that copies the driver's record.
PLATFORM_API MMRESULT waveInGetDevCapsA(UINT_PTR uDeviceID, LPWAVEINCAPSA pwic, UINT cbwic) {
    return platform::MultimediaEntry([&] { return WaveInCaps(uDeviceID, pwic, cbwic); });
}

PLATFORM_API MMRESULT waveInGetDevCapsW(UINT_PTR uDeviceID, LPWAVEINCAPSW pwic, UINT cbwic) {
    return platform::MultimediaEntry([&] { return WaveInCaps(uDeviceID, pwic, cbwic); });
}

// The texts are shared by both directions, so no role is passed.
PLATFORM_API MMRESULT waveInGetErrorTextA(MMRESULT mmrError, LPSTR pszText, UINT cchText) {
    return platform::MultimediaEntry([&] { return WaveErrorText(mmrError, pszText, cchText); });
}

// A null phwi is handed on as null, which OpenWave accepts only together with WAVE_FORMAT_QUERY.
PLATFORM_API MMRESULT waveInOpen(LPHWAVEIN phwi, UINT uDeviceID, LPCWAVEFORMATEX pwfx,
                                 DWORD_PTR dwCallback, DWORD_PTR dwInstance, DWORD fdwOpen) {
    return platform::MultimediaEntry([&]() -> MMRESULT {
        uintptr_t handle = 0;
        MMRESULT result = OpenWave({kIn, uDeviceID, pwfx, dwCallback, dwInstance, fdwOpen},
                                   phwi ? &handle : nullptr);
        // Written on failure too: handle is then still 0, as it is after a successful query. A
        // callback that runs during the open comes before this store and has to use the handle it
        // is given.
        if (phwi)
            *phwi = reinterpret_cast<HWAVEIN>(handle);
        return result;
    });
}

PLATFORM_API MMRESULT waveInClose(HWAVEIN hwi) {
    return platform::MultimediaEntry([&] { return CloseWave(kIn, HandleValue(hwi)); });
}

PLATFORM_API MMRESULT waveInPrepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh) {
    return platform::MultimediaEntry([&] { return PrepareWave(kIn, HandleValue(hwi), pwh, cbwh); });
}

PLATFORM_API MMRESULT waveInUnprepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh) {
    return platform::MultimediaEntry(
        [&] { return UnprepareWave(kIn, HandleValue(hwi), pwh, cbwh); });
}

PLATFORM_API MMRESULT waveInAddBuffer(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh) {
    return platform::MultimediaEntry([&] { return QueueWave(kIn, HandleValue(hwi), pwh, cbwh); });
}

// Start, stop and reset differ only in the message. They go through SignalWave because they carry
// no parameters.
PLATFORM_API MMRESULT waveInStart(HWAVEIN hwi) {
    return platform::MultimediaEntry([&] { return SignalWave(kIn, HandleValue(hwi), WIDM_START); });
}

PLATFORM_API MMRESULT waveInStop(HWAVEIN hwi) {
    return platform::MultimediaEntry([&] { return SignalWave(kIn, HandleValue(hwi), WIDM_STOP); });
}

PLATFORM_API MMRESULT waveInReset(HWAVEIN hwi) {
    return platform::MultimediaEntry([&] { return SignalWave(kIn, HandleValue(hwi), WIDM_RESET); });
}

PLATFORM_API MMRESULT waveInGetPosition(HWAVEIN hwi, LPMMTIME pmmt, UINT cbmmt) {
    return platform::MultimediaEntry(
        [&] { return WavePosition(kIn, HandleValue(hwi), pmmt, cbmmt); });
}

PLATFORM_API MMRESULT waveInGetID(HWAVEIN hwi, LPUINT puDeviceID) {
    return platform::MultimediaEntry([&] { return WaveId(kIn, HandleValue(hwi), puDeviceID); });
}
