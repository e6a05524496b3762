// The suggestion starts from the natural partner of the source (PCM stays as
// it is, A-law and mu-law become 16-bit PCM), overrides the imposed fields,
// and is then held to the same rule as a stream open, so a suggestion never
// names a conversion that acmStreamOpen would refuse.
#include "acm/acm_suggest.h"

#include "acm/acm_forms.h"

namespace platform::acm {

MMRESULT Suggest(const WAVEFORMATEX& source, WAVEFORMATEX& destination, DWORD size, DWORD flags) {
    auto from = ReadForm(source);
    if (!from)
        return ACMERR_NOTPOSSIBLE;
    SampleForm to = *from;
    if (to.coding == Coding::ALaw || to.coding == Coding::MuLaw)
        to.coding = Coding::Pcm16;
    if (flags & ACM_FORMATSUGGESTF_WFORMATTAG) {
        switch (destination.wFormatTag) {
        case WAVE_FORMAT_PCM:
            break;
        case WAVE_FORMAT_ALAW:
            to.coding = Coding::ALaw;
            break;
        case WAVE_FORMAT_MULAW:
            to.coding = Coding::MuLaw;
            break;
        default:
            return ACMERR_NOTPOSSIBLE;
        }
    }
    if (flags & ACM_FORMATSUGGESTF_NCHANNELS)
        to.channels = destination.nChannels;
    if (flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC)
        to.rate = destination.nSamplesPerSec;
    if (flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) {
        bool pcm = to.coding == Coding::Pcm8 || to.coding == Coding::Pcm16;
        WORD bits = destination.wBitsPerSample;
        if (pcm && (bits == 8 || bits == 16))
            to.coding = bits == 8 ? Coding::Pcm8 : Coding::Pcm16;
        else if (pcm || bits != 8)
            return ACMERR_NOTPOSSIBLE;
    }
    if ((to.channels != 1 && to.channels != 2) || !CanConvert(*from, to))
        return ACMERR_NOTPOSSIBLE;
    if (size < RecordSize(to))
        return MMSYSERR_INVALPARAM;
    WriteForm(to, destination, size);
    return MMSYSERR_NOERROR;
}

} // namespace platform::acm
