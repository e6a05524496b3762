/*
 * Opens a wave stream, or only asks whether a format is accepted, by offering the request to
 * candidate devices in turn until one takes it. CheckArguments runs first, then Candidates turns
 * the id into a device list, and OpenWave sends each device's driver the open message. One handle
 * serves all attempts and is bound to a new Stream before each, then removed if all refuse.
 */
#include "winmm/wave_open.h"

#include "winmm/wave_messages.h"

#include <platform/trace.h>

#include <vector>

namespace platform::winmm {
namespace {

constexpr DWORD kKnownFlags =
    CALLBACK_TYPEMASK | WAVE_FORMAT_QUERY | WAVE_ALLOWSYNC | WAVE_MAPPED | WAVE_FORMAT_DIRECT;

// A query may come without a handle and without a callback target, since it leaves no stream open.
MMRESULT CheckArguments(const WaveOpenRequest& request, const uintptr_t* handle) {
    bool query = request.flags & WAVE_FORMAT_QUERY;
    if ((!query && !handle) || !request.format)
        return MMSYSERR_INVALPARAM;
    // The type is a small number in a bit field, so knowing its bits is not enough: 0x00040000
    // lies inside the mask but is none of the five kinds.
    DWORD kind = request.flags & CALLBACK_TYPEMASK;
    if ((request.flags & ~kKnownFlags) ||
        (kind != CALLBACK_NULL && kind != CALLBACK_WINDOW && kind != CALLBACK_THREAD &&
         kind != CALLBACK_FUNCTION && kind != CALLBACK_EVENT))
        return MMSYSERR_INVALFLAG;
    if (!query && kind != CALLBACK_NULL && !request.callback)
        return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

// The devices to try, in order, and the number the stream reports as its own.
MMRESULT Candidates(Role role, UINT id, std::vector<DeviceRef>* devices, UINT* reported) {
    if (IsHandleValue(id)) {
        std::shared_ptr<Stream> open = FindStream(id, role);
        if (!open)
            return MMSYSERR_BADDEVICEID;
        // A stream opened through the mapper has WAVE_MAPPER here, so its handle leads to the full
        // device list again.
        id = open->id;
    }
    *reported = id;
    if (id == WAVE_MAPPER) {
        // Without format conversion, mapping means the first device that
        // takes the format.
        *devices = Devices(role);
        return devices->empty() ? MMSYSERR_NODRIVER : MMSYSERR_NOERROR;
    }
    DeviceRef device;
    if (MMRESULT result = FindDevice(role, id, &device))
        return result;
    devices->assign(1, device);
    return MMSYSERR_NOERROR;
}

} // namespace

MMRESULT OpenWave(const WaveOpenRequest& request, uintptr_t* handle) {
    // The trace comes before the argument check, hence the guard against a null format.
    if (const WAVEFORMATEX* format = request.format)
        PLATFORM_TRACE(winmm,
                       "%s Open device %#x format %u, %lu Hz, %u channels, %u bits callback %#lx "
                       "instance %#lx flags %#lx",
                       request.role == Role::In ? "waveIn" : "waveOut", request.id,
                       format->wFormatTag, static_cast<unsigned long>(format->nSamplesPerSec),
                       format->nChannels, format->wBitsPerSample,
                       static_cast<unsigned long>(request.callback),
                       static_cast<unsigned long>(request.instance),
                       static_cast<unsigned long>(request.flags));
    if (handle)
        *handle = 0;
    if (MMRESULT result = CheckArguments(request, handle))
        return result;
    std::vector<DeviceRef> devices;
    UINT reported = 0;
    if (MMRESULT result = Candidates(request.role, request.id, &devices, &reported))
        return result;

    bool query = request.flags & WAVE_FORMAT_QUERY;
    uintptr_t value = query ? 0 : ReserveHandle();
    // The mapping is done here, so drivers see a plain open.
    DWORD flags = request.flags & ~WAVE_MAPPED;
    MMRESULT refusal = MMSYSERR_NOERROR;
    for (const DeviceRef& device : devices) {
        // A new Stream for each try gives the driver a fresh instance slot, untouched by one that
        // refused.
        auto stream = std::make_shared<Stream>(request.role, device, reported);
        if (!query)
            SetHandle(value, stream); // callbacks during the open may use the handle
        // The descriptor lives only for this iteration, so it is valid for the driver only during
        // the call.
        WAVEOPENDESC desc{};
        desc.hWave = reinterpret_cast<HWAVE>(value);
        desc.lpFormat = const_cast<LPWAVEFORMATEX>(request.format);
        desc.dwCallback = request.callback;
        desc.dwInstance = request.instance;
        MMRESULT result =
            device.driver->Message(request.role, device.local, MessagesOf(request.role).open,
                                   reinterpret_cast<DWORD_PTR>(&stream->instance),
                                   reinterpret_cast<DWORD_PTR>(&desc), flags);
        if (result == MMSYSERR_NOERROR) {
            if (handle)
                *handle = value;
            return MMSYSERR_NOERROR;
        }
        // A refused format only counts when no device failed for another reason.
        if (result != WAVERR_BADFORMAT && refusal == MMSYSERR_NOERROR)
            refusal = result;
    }
    if (!query)
        RemoveHandle(value);
    return refusal != MMSYSERR_NOERROR ? refusal : WAVERR_BADFORMAT;
}

} // namespace platform::winmm
