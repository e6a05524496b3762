/*
 * Holds the open conversion streams by handle and converts the buffers of headers prepared on
 * them. OpenStream admits a pair of formats only after ReadForm and CanConvert accept it, which
 * keeps both block sizes above zero for the divisions here. A header then goes through Prepare,
 * any number of Convert calls and Unprepare, each checked against the buffers recorded by Prepare.
 */
#include "acm/acm_stream.h"

#include "acm/acm_convert.h"

#include <platform/object_table.h>

#include <algorithm>
#include <memory>

namespace platform::acm {
namespace {

ObjectTable<HACMSTREAM, AcmStream> g_streams;

} // namespace

MMRESULT AcmStream::Size(DWORD input, DWORD& output, DWORD flags) const {
    // Any query other than SOURCE is taken as a destination size and swaps the two blocks. From
    // 16-bit stereo to 8-bit mono, 1003 source bytes are 250 whole frames and give 250 bytes.
    bool fromSource = (flags & ACM_STREAMSIZEF_QUERYMASK) == ACM_STREAMSIZEF_SOURCE;
    WORD inBlock = fromSource ? from_.BlockAlign() : to_.BlockAlign();
    WORD outBlock = fromSource ? to_.BlockAlign() : from_.BlockAlign();
    // The product needs 64 bits: 8-bit mono to 16-bit stereo quadruples the size.
    unsigned long long bytes = (unsigned long long)(input / inBlock) * outBlock;
    if (bytes == 0 || bytes > 0xFFFFFFFFull)
        return ACMERR_NOTPOSSIBLE;
    output = DWORD(bytes);
    return MMSYSERR_NOERROR;
}

// Matches by address, so a copy of a prepared header is not found. The pointer returned is good
// until prepared_ next changes.
AcmStream::Prepared* AcmStream::Find(const ACMSTREAMHEADER& header) {
    auto it = std::find_if(prepared_.begin(), prepared_.end(),
                           [&](const Prepared& p) { return p.header == &header; });
    return it == prepared_.end() ? nullptr : &*it;
}

MMRESULT AcmStream::Prepare(ACMSTREAMHEADER& header) {
    if (header.cbStruct < sizeof(ACMSTREAMHEADER) || !header.pbSrc || !header.pbDst ||
        header.cbSrcLength == 0 || header.cbDstLength == 0)
        return MMSYSERR_INVALPARAM;
    // Preparing again succeeds but keeps the buffers recorded the first time.
    if (Find(header))
        return MMSYSERR_NOERROR;
    prepared_.push_back(
        {&header, header.pbSrc, header.cbSrcLength, header.pbDst, header.cbDstLength});
    header.fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT AcmStream::Unprepare(ACMSTREAMHEADER& header) {
    Prepared* p = Find(header);
    if (!p)
        return ACMERR_UNPREPARED;
    // Lengths must match exactly here, while Convert accepts shorter ones; a caller that shortened
    // them has to restore them first.
    if (p->source != header.pbSrc || p->sourceLength != header.cbSrcLength ||
        p->destination != header.pbDst || p->destinationLength != header.cbDstLength)
        return MMSYSERR_INVALPARAM;
    prepared_.erase(prepared_.begin() + (p - prepared_.data()));
    header.fdwStatus &= ~(ACMSTREAMHEADER_STATUSF_PREPARED | ACMSTREAMHEADER_STATUSF_DONE);
    return MMSYSERR_NOERROR;
}

MMRESULT AcmStream::Convert(ACMSTREAMHEADER& header) {
    Prepared* p = Find(header);
    if (!p)
        return ACMERR_UNPREPARED;
    if (p->source != header.pbSrc || p->destination != header.pbDst ||
        header.cbSrcLength > p->sourceLength || header.cbDstLength > p->destinationLength)
        return MMSYSERR_INVALPARAM;
    header.fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
    // The shorter side sets the count: 1000 bytes of 16-bit stereo hold 250 frames, but 200 bytes
    // of 8-bit mono take 200, so 800 and 200 bytes are reported as used.
    DWORD frames =
        std::min(header.cbSrcLength / from_.BlockAlign(), header.cbDstLength / to_.BlockAlign());
    ConvertFrames(from_, to_, header.pbSrc, header.pbDst, frames);
    header.cbSrcLengthUsed = frames * from_.BlockAlign();
    header.cbDstLengthUsed = frames * to_.BlockAlign();
    header.fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return MMSYSERR_NOERROR;
}

MMRESULT OpenStream(const WAVEFORMATEX& from, const WAVEFORMATEX& to, bool query,
                    HACMSTREAM* stream) {
    auto source = ReadForm(from);
    auto destination = ReadForm(to);
    if (!source || !destination || !CanConvert(*source, *destination))
        return ACMERR_NOTPOSSIBLE;
    // Answered before the handle pointer is checked, so a query may pass null.
    if (query)
        return MMSYSERR_NOERROR;
    if (!stream)
        return MMSYSERR_INVALPARAM;
    *stream = g_streams.Insert(std::make_unique<AcmStream>(*source, *destination));
    return MMSYSERR_NOERROR;
}

AcmStream* FindStream(HACMSTREAM stream) {
    return g_streams.Find(stream);
}

MMRESULT CloseStream(HACMSTREAM stream) {
    return g_streams.Remove(stream) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

} // namespace platform::acm
