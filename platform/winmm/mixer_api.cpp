// The mixer entry points, as far as a program needs them to reach a mixer
// driver's mxdMessage: count, capabilities, open, close and the driver's own
// messages.
#include "winmm/wave_caps.h"
#include "winmm/wave_streams.h"

#include <platform/boundary.h>
#include <platform/wave.h>

#include <climits>

using namespace platform::winmm;

namespace {

constexpr Role kMixer = Role::Mixer;

// Mixers tell programs of changes through a window or a function.
bool IsMixerCallbackKind(DWORD kind) {
    // Expects a value already masked with CALLBACK_TYPEMASK. Event and thread callbacks give
    // false, which mixerOpen turns into MMSYSERR_INVALFLAG.
    return kind == CALLBACK_NULL || kind == CALLBACK_WINDOW || kind == CALLBACK_FUNCTION;
}

} // namespace

PLATFORM_API UINT mixerGetNumDevs(void) {
    return platform::ValueAtBoundary<UINT>(0, [&] { return DeviceCount(kMixer); });
}

PLATFORM_API MMRESULT mixerGetDevCapsA(UINT_PTR uMxId, LPMIXERCAPSA pmxcaps, UINT cbmxcaps) {
    return platform::MultimediaEntry([&] { return MixerCaps(uMxId, pmxcaps, cbmxcaps); });
}

PLATFORM_API MMRESULT mixerGetDevCapsW(UINT_PTR uMxId, LPMIXERCAPSW pmxcaps, UINT cbmxcaps) {
    return platform::MultimediaEntry([&] { return MixerCaps(uMxId, pmxcaps, cbmxcaps); });
}

// Registers the stream under a fresh handle, sends MXDM_OPEN, and gives the handle to the caller
// only if the driver agrees. On every failure after the null check, *phmx is null.
PLATFORM_API MMRESULT mixerOpen(LPHMIXER phmx, UINT uMxId, DWORD_PTR dwCallback,
                                DWORD_PTR dwInstance, DWORD fdwOpen) {
    return platform::MultimediaEntry([&]() -> MMRESULT {
        if (!phmx)
            return MMSYSERR_INVALPARAM;
        *phmx = nullptr;
        // Only mixer numbers are taken (MIXER_OBJECTF_MIXER), no wave objects.
        if ((fdwOpen & ~CALLBACK_TYPEMASK) || !IsMixerCallbackKind(fdwOpen & CALLBACK_TYPEMASK))
            return MMSYSERR_INVALFLAG;
        if ((fdwOpen & CALLBACK_TYPEMASK) != CALLBACK_NULL && !dwCallback)
            return MMSYSERR_INVALPARAM;
        DeviceRef device;
        if (MMRESULT result = FindDevice(kMixer, uMxId, &device))
            return result;
        // The handle has to exist before the driver is asked, because the open description carries
        // it in hmx.
        uintptr_t handle = ReserveHandle();
        auto stream = std::make_shared<Stream>(kMixer, device, uMxId);
        // Entered before MXDM_OPEN goes out, so the handle in the description can already be
        // looked up while the driver handles the message.
        SetHandle(handle, stream);
        MIXEROPENDESC desc{};
        desc.hmx = reinterpret_cast<HMIXER>(handle);
        desc.dwCallback = dwCallback;
        desc.dwInstance = dwInstance;
        // The driver gets the address of the stream's instance field, so the stream must stay at
        // that address while it is open; the shared pointer sees to that.
        MMRESULT result = device.driver->Message(kMixer, device.local, MXDM_OPEN,
                                                 reinterpret_cast<DWORD_PTR>(&stream->instance),
                                                 reinterpret_cast<DWORD_PTR>(&desc), fdwOpen);
        // A refused open takes the table entry back, or the handle would go on naming a stream the
        // driver never opened.
        if (result != MMSYSERR_NOERROR) {
            RemoveHandle(handle);
            return result;
        }
        *phmx = desc.hmx;
        return MMSYSERR_NOERROR;
    });
}

PLATFORM_API MMRESULT mixerClose(HMIXER hmx) {
    return platform::MultimediaEntry([&]() -> MMRESULT {
        std::shared_ptr<Stream> stream = FindStream(HandleValue(hmx), kMixer);
        if (!stream)
            return MMSYSERR_INVALHANDLE;
        MMRESULT result = stream->Message(MXDM_CLOSE);
        // The handle goes only after the driver accepts the close; after a refusal it still works
        // and the close can be tried again.
        if (result == MMSYSERR_NOERROR)
            RemoveHandle(HandleValue(hmx));
        return result;
    });
}

PLATFORM_API DWORD mixerMessage(HMIXER hmx, UINT uMsg, DWORD_PTR dwParam1, DWORD_PTR dwParam2) {
    return platform::MultimediaEntry([&]() -> DWORD {
        // The standard messages have calls of their own; this one is for the driver's.
        if (uMsg < DRV_USER)
            return MMSYSERR_INVALPARAM;
        uintptr_t value = HandleValue(hmx);
        // hmx may be an open handle or a plain device number. Values above UINT_MAX cannot be
        // device numbers and are looked up as handles; otherwise the cast below would cut
        // 0x100000001 down to device 1.
        if (IsHandleValue(value) || value > UINT_MAX) {
            std::shared_ptr<Stream> stream = FindStream(value, kMixer);
            return stream ? stream->Message(uMsg, dwParam1, dwParam2) : MMSYSERR_INVALHANDLE;
        }
        DeviceRef device;
        if (MMRESULT result = FindDevice(kMixer, UINT(value), &device))
            return result;
        // A device number has no open stream behind it, so the driver gets 0 in place of an
        // instance.
        return device.driver->Message(kMixer, device.local, uMsg, 0, dwParam1, dwParam2);
    });
}
