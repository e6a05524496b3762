/*
 * Checks an open message step by step and copies what the stream needs into an OpenRequest, so the
 * caller's description is not needed for these values afterwards. The order of the checks decides
 * which error the program sees, and a failed call may leave the request partly filled.
 */
#include "wdmaud/open_request.h"

#include <cstring>

namespace wdmaud {
namespace {

bool IsCallbackKind(DWORD kind) {
    return kind == DCB_NULL || kind == DCB_WINDOW || kind == DCB_TASK || kind == DCB_FUNCTION ||
           kind == DCB_EVENT;
}

} // namespace

MMRESULT ReadOpen(Direction direction, UINT device, DWORD_PTR user, DWORD_PTR p1, DWORD_PTR p2,
                  OpenRequest* request) {
    const auto* desc = reinterpret_cast<const WAVEOPENDESC*>(p1);
    DWORD flags = DWORD(p2);
    request->query = (flags & WAVE_FORMAT_QUERY) != 0;
    if (!desc || !desc->lpFormat || (!request->query && !user))
        return MMSYSERR_INVALPARAM;
    // The callback type sits in the upper half of the flags: CALLBACK_FUNCTION, 0x00030000,
    // becomes 3, which is DCB_FUNCTION.
    DWORD kind = (flags & CALLBACK_TYPEMASK) >> 16;
    if (!request->query && !IsCallbackKind(kind))
        return MMSYSERR_INVALFLAG;
    const auto* path = reinterpret_cast<const WCHAR*>(desc->dnDevNode);
    if (MMRESULT result = FindDevice(direction, path, device, &request->card))
        return result;
    // An unset value or NOERROR lets the open go on; another value ends it here, for queries as
    // well.
    if (request->card.failOpen.value_or(MMSYSERR_NOERROR) != MMSYSERR_NOERROR)
        return *request->card.failOpen;
    // Only the PCMWAVEFORMAT part is read: old programs pass no cbSize.
    std::memcpy(&request->format, desc->lpFormat, sizeof(PCMWAVEFORMAT));
    request->format.cbSize = 0;
    if (!IsSupportedFormat(request->format))
        return WAVERR_BADFORMAT;
    request->client = {desc->dwCallback, kind, desc->hWave, desc->dwInstance};
    request->instance = reinterpret_cast<DWORD_PTR*>(user);
    return MMSYSERR_NOERROR;
}

} // namespace wdmaud
