#include "winmm/wave_calls.h"

#include "winmm/wave_headers.h"
#include "winmm/wave_messages.h"

namespace platform::winmm {
namespace {

template <class Call> MMRESULT OnStream(Role role, uintptr_t handle, Call call) {
    std::shared_ptr<Stream> stream = FindStream(handle, role);
    if (!stream)
        return MMSYSERR_INVALHANDLE;
    return call(*stream);
}

} // namespace

MMRESULT CloseWave(Role role, uintptr_t handle) {
    return OnStream(role, handle, [&](const Stream& stream) {
        MMRESULT result = stream.Message(MessagesOf(role).close);
        // A refused close (buffers still queued) leaves the stream open.
        if (result == MMSYSERR_NOERROR)
            RemoveHandle(handle);
        return result;
    });
}

MMRESULT PrepareWave(Role role, uintptr_t handle, WAVEHDR* header, UINT size) {
    return OnStream(role, handle,
                    [&](const Stream& stream) { return PrepareHeader(stream, header, size); });
}

MMRESULT UnprepareWave(Role role, uintptr_t handle, WAVEHDR* header, UINT size) {
    return OnStream(role, handle,
                    [&](const Stream& stream) { return UnprepareHeader(stream, header, size); });
}

MMRESULT QueueWave(Role role, uintptr_t handle, WAVEHDR* header, UINT size) {
    return OnStream(role, handle,
                    [&](const Stream& stream) { return QueueHeader(stream, header, size); });
}

MMRESULT SignalWave(Role role, uintptr_t handle, UINT message) {
    return OnStream(role, handle, [&](const Stream& stream) { return stream.Message(message); });
}

MMRESULT WavePosition(Role role, uintptr_t handle, MMTIME* time, UINT size) {
    return OnStream(role, handle, [&](const Stream& stream) -> MMRESULT {
        if (!time || size < sizeof(MMTIME))
            return MMSYSERR_INVALPARAM;
        return stream.Message(MessagesOf(role).getPosition, reinterpret_cast<DWORD_PTR>(time),
                              size);
    });
}

MMRESULT WaveId(Role role, uintptr_t handle, UINT* id) {
    return OnStream(role, handle, [&](const Stream& stream) -> MMRESULT {
        if (!id)
            return MMSYSERR_INVALPARAM;
        *id = stream.id;
        return MMSYSERR_NOERROR;
    });
}

} // namespace platform::winmm
