/*
 * Carries out wave operations on open handles, with one set of functions for input and output in
 * which the role selects the driver messages. Each operation passes through OnStream, which finds
 * the stream, runs the operation and traces the result; those with a buffer header go through
 * OnHeader first. A handle not found for the role gives MMSYSERR_INVALHANDLE before any argument
 * is checked. Only a successful close removes a handle.
 */
#include "winmm/wave_calls.h"

#include "winmm/wave_headers.h"
#include "winmm/wave_messages.h"

#include <platform/trace.h>

namespace platform::winmm {
namespace {

const char* ApiName(Role role) {
    return role == Role::In ? "waveIn" : "waveOut";
}

template <class Call> MMRESULT OnStream(Role role, uintptr_t handle, const char* what, Call call) {
    // The shared pointer keeps the stream alive until the call and its trace are done, even when
    // CloseWave removes the handle in between.
    std::shared_ptr<Stream> stream = FindStream(handle, role);
    MMRESULT result = stream ? call(*stream) : MMRESULT(MMSYSERR_INVALHANDLE);
    PLATFORM_TRACE(winmm, "%s %s handle %#lx = %u", ApiName(role), what,
                   static_cast<unsigned long>(handle), result);
    return result;
}

template <class Call>
MMRESULT OnHeader(Role role, uintptr_t handle, const char* what, WAVEHDR* header, UINT size,
                  Call call) {
    // Traced before the handle is looked up, so refused calls show as well. The length is read
    // only if the caller's size covers a whole WAVEHDR; otherwise 0 is shown.
    PLATFORM_TRACE(winmm, "%s %s header %p size %u length %lu", ApiName(role), what,
                   static_cast<void*>(header), size,
                   header && size >= sizeof(WAVEHDR)
                       ? static_cast<unsigned long>(header->dwBufferLength)
                       : 0ul);
    return OnStream(role, handle, what,
                    [&](const Stream& stream) { return call(stream, header, size); });
}

} // namespace

MMRESULT CloseWave(Role role, uintptr_t handle) {
    return OnStream(role, handle, "Close", [&](const Stream& stream) {
        MMRESULT result = stream.Message(MessagesOf(role).close);
        // A refused close (buffers still queued) leaves the stream open.
        if (result == MMSYSERR_NOERROR)
            RemoveHandle(handle);
        return result;
    });
}

MMRESULT PrepareWave(Role role, uintptr_t handle, WAVEHDR* header, UINT size) {
    return OnHeader(role, handle, "PrepareHeader", header, size, PrepareHeader);
}

MMRESULT UnprepareWave(Role role, uintptr_t handle, WAVEHDR* header, UINT size) {
    return OnHeader(role, handle, "UnprepareHeader", header, size, UnprepareHeader);
}

MMRESULT QueueWave(Role role, uintptr_t handle, WAVEHDR* header, UINT size) {
    // The role changes only the traced name here; both directions queue through QueueHeader.
    return OnHeader(role, handle, role == Role::In ? "AddBuffer" : "Write", header, size,
                    QueueHeader);
}

// Sends a message without parameters. The caller must pick one that belongs to the role, as
// nothing here compares the two.
MMRESULT SignalWave(Role role, uintptr_t handle, UINT message) {
    return OnStream(role, handle, trace::WaveMessageName(message),
                    [&](const Stream& stream) { return stream.Message(message); });
}

MMRESULT WavePosition(Role role, uintptr_t handle, MMTIME* time, UINT size) {
    return OnStream(role, handle, "GetPosition", [&](const Stream& stream) -> MMRESULT {
        // Larger sizes than MMTIME are accepted, and the driver is given the size as the caller
        // stated it.
        if (!time || size < sizeof(MMTIME))
            return MMSYSERR_INVALPARAM;
        return stream.Message(MessagesOf(role).getPosition, reinterpret_cast<DWORD_PTR>(time),
                              size);
    });
}

MMRESULT WaveId(Role role, uintptr_t handle, UINT* id) {
    return OnStream(role, handle, "GetID", [&](const Stream& stream) -> MMRESULT {
        if (!id)
            return MMSYSERR_INVALPARAM;
        *id = stream.id;
        // Answered from the stream itself, without a message to the driver.
        return MMSYSERR_NOERROR;
    });
}

} // namespace platform::winmm
