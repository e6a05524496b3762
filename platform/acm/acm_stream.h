// A conversion stream and the stream headers prepared for it.
#pragma once

#include "acm/acm_forms.h"

#include <platform/msacm.h>

#include <vector>

namespace platform::acm {

class AcmStream {
public:
    AcmStream(const SampleForm& from, const SampleForm& to) : from_(from), to_(to) {}

    MMRESULT Size(DWORD input, DWORD& output, DWORD flags) const;
    MMRESULT Prepare(ACMSTREAMHEADER& header);
    MMRESULT Unprepare(ACMSTREAMHEADER& header);
    MMRESULT Convert(ACMSTREAMHEADER& header);

private:
    // What a header looked like when it was prepared: conversions may not
    // grow its blocks, and it must be given back as it was.
    struct Prepared {
        const ACMSTREAMHEADER* header;
        LPBYTE source;
        DWORD sourceLength;
        LPBYTE destination;
        DWORD destinationLength;
    };
    Prepared* Find(const ACMSTREAMHEADER& header);

    SampleForm from_;
    SampleForm to_;
    std::vector<Prepared> prepared_;
};

// Opens a stream for a pair of records: ACMERR_NOTPOSSIBLE for any pair the
// manager cannot convert. With query set, only answers whether it could.
MMRESULT OpenStream(const WAVEFORMATEX& from, const WAVEFORMATEX& to, bool query,
                    HACMSTREAM* stream);
AcmStream* FindStream(HACMSTREAM stream);
MMRESULT CloseStream(HACMSTREAM stream);

} // namespace platform::acm
