// The compression manager's entry points. It has no installable drivers, so
// driver and object handles are never valid, and no filters.
#include "acm/acm_stream.h"
#include "acm/acm_suggest.h"

#include <platform/boundary.h>
#include <platform/trace.h>

using namespace platform::acm;

namespace {

// The callback kinds an open may name (CALLBACK_WINDOW ... CALLBACK_EVENT).
constexpr DWORD kCallbackTypeMask = 0x00070000u;
// ACM_STREAMOPENF_ASYNC is listed so that acmStreamOpen can refuse it as not possible and not as
// an unknown flag. The callback kinds are accepted too, although the callback and instance
// parameters are unnamed there and go unused.
constexpr DWORD kOpenFlags =
    ACM_STREAMOPENF_QUERY | ACM_STREAMOPENF_ASYNC | ACM_STREAMOPENF_NONREALTIME | kCallbackTypeMask;
// These are only checked for validity: the stream's Convert receives the header alone, without the
// flags.
constexpr DWORD kConvertFlags =
    ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END;

// What the header operations share: the stream, the header and the flags
// checked in that order, then the operation, inside the boundary guard.
template <class Operation>
MMRESULT OnStreamHeader(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD flags, DWORD allowed,
                        Operation operation) {
    return platform::MultimediaEntry([&]() -> MMRESULT {
        AcmStream* stream = FindStream(has);
        if (!stream)
            return MMSYSERR_INVALHANDLE;
        if (!pash)
            return MMSYSERR_INVALPARAM;
        // The caller passes the bits it accepts. With 0, as in prepare and unprepare, a single set
        // bit is enough to be refused.
        if (flags & ~allowed)
            return MMSYSERR_INVALFLAG;
        return operation(*stream, *pash);
    });
}

} // namespace

PLATFORM_API MMRESULT acmMetrics(HACMOBJ hao, UINT uMetric, LPVOID pMetric) {
    return platform::MultimediaEntry([&]() -> MMRESULT {
        // Only the manager itself can be asked, and it is named by a null object.
        if (hao)
            return MMSYSERR_INVALHANDLE;
        if (!pMetric)
            return MMSYSERR_INVALPARAM;
        if (uMetric != ACM_METRIC_MAX_SIZE_FORMAT) {
            // An unsupported metric leaves the caller's variable untouched.
            PLATFORM_FIXME(acm, "acmMetrics metric %u is not supported", uMetric);
            return MMSYSERR_NOTSUPPORTED;
        }
        // The largest record of any form the manager converts.
        *static_cast<DWORD*>(pMetric) = sizeof(WAVEFORMATEX);
        return MMSYSERR_NOERROR;
    });
}

PLATFORM_API MMRESULT acmFormatSuggest(HACMDRIVER had, LPWAVEFORMATEX pwfxSrc,
                                       LPWAVEFORMATEX pwfxDst, DWORD cbwfxDst, DWORD fdwSuggest) {
    return platform::MultimediaEntry([&]() -> MMRESULT {
        if (had)
            return MMSYSERR_INVALHANDLE;
        if (!pwfxSrc || !pwfxDst)
            return MMSYSERR_INVALPARAM;
        // Bits inside the mask name the destination fields the caller has already fixed, and they
        // go on to Suggest. Bits outside it are refused here.
        if (fdwSuggest & ~ACM_FORMATSUGGESTF_TYPEMASK)
            return MMSYSERR_INVALFLAG;
        return Suggest(*pwfxSrc, *pwfxDst, cbwfxDst, fdwSuggest);
    });
}

PLATFORM_API MMRESULT acmStreamOpen(LPHACMSTREAM phas, HACMDRIVER had, LPWAVEFORMATEX pwfxSrc,
                                    LPWAVEFORMATEX pwfxDst, LPWAVEFILTER pwfltr, DWORD_PTR,
                                    DWORD_PTR, DWORD fdwOpen) {
    return platform::MultimediaEntry([&]() -> MMRESULT {
        // Cleared before the checks, so that each refusal below leaves a null handle in the
        // caller's variable and not a stale one. The pointer itself may be null, and OpenStream
        // receives it as it is.
        if (phas)
            *phas = nullptr;
        if (had)
            return MMSYSERR_INVALHANDLE;
        if (!pwfxSrc || !pwfxDst)
            return MMSYSERR_INVALPARAM;
        if (fdwOpen & ~kOpenFlags)
            return MMSYSERR_INVALFLAG;
        // Conversions run to completion inside acmStreamConvert: none is
        // asynchronous, and there is no filter to apply.
        if (pwfltr || (fdwOpen & ACM_STREAMOPENF_ASYNC))
            return ACMERR_NOTPOSSIBLE;
        return OpenStream(*pwfxSrc, *pwfxDst, fdwOpen & ACM_STREAMOPENF_QUERY, phas);
    });
}

PLATFORM_API MMRESULT acmStreamClose(HACMSTREAM has, DWORD fdwClose) {
    return platform::MultimediaEntry([&]() -> MMRESULT {
        // The flags are checked before the handle is used, so a close refused for its flags leaves
        // the stream open.
        if (fdwClose)
            return MMSYSERR_INVALFLAG;
        return CloseStream(has);
    });
}

// The query sets the direction: with ACM_STREAMSIZEF_SOURCE cbInput is a source size and the
// answer a destination size, and with ACM_STREAMSIZEF_DESTINATION it is the other way round.
PLATFORM_API MMRESULT acmStreamSize(HACMSTREAM has, DWORD cbInput, LPDWORD pdwOutputBytes,
                                    DWORD fdwSize) {
    return platform::MultimediaEntry([&]() -> MMRESULT {
        AcmStream* stream = FindStream(has);
        if (!stream)
            return MMSYSERR_INVALHANDLE;
        if (!pdwOutputBytes)
            return MMSYSERR_INVALPARAM;
        DWORD query = fdwSize & ACM_STREAMSIZEF_QUERYMASK;
        // The query is a value within the masked field and not a set of bits, and
        // ACM_STREAMSIZEF_SOURCE is 0, so it is compared for equality. For example, 0x10 fails the
        // first test because it lies outside the mask, while 2 lies inside it but matches neither
        // query and fails the second.
        if ((fdwSize & ~ACM_STREAMSIZEF_QUERYMASK) ||
            (query != ACM_STREAMSIZEF_SOURCE && query != ACM_STREAMSIZEF_DESTINATION))
            return MMSYSERR_INVALFLAG;
        return stream->Size(cbInput, *pdwOutputBytes, fdwSize);
    });
}

PLATFORM_API MMRESULT acmStreamPrepareHeader(HACMSTREAM has, LPACMSTREAMHEADER pash,
                                             DWORD fdwPrepare) {
    return OnStreamHeader(has, pash, fdwPrepare, 0, [](AcmStream& stream, ACMSTREAMHEADER& header) {
        return stream.Prepare(header);
    });
}

PLATFORM_API MMRESULT acmStreamUnprepareHeader(HACMSTREAM has, LPACMSTREAMHEADER pash,
                                               DWORD fdwUnprepare) {
    return OnStreamHeader(
        has, pash, fdwUnprepare, 0,
        [](AcmStream& stream, ACMSTREAMHEADER& header) { return stream.Unprepare(header); });
}

PLATFORM_API MMRESULT acmStreamConvert(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD fdwConvert) {
    return OnStreamHeader(
        has, pash, fdwConvert, kConvertFlags,
        [](AcmStream& stream, ACMSTREAMHEADER& header) { return stream.Convert(header); });
}
