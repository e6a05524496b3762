/*
 * Reduces wave format records to a coding, a channel count and a rate, judges pairs of these
 * forms, and turns a form back into a record. ReadForm is the gate for outside records: a form it
 * returns has a block of 1, 2 or 4 bytes, so later code can divide by BlockAlign. CanConvert does
 * not repeat those checks and compares the forms as they are given.
 */
#include "acm/acm_forms.h"

namespace platform::acm {
namespace {

// Above any audio interface's rate; keeps a second of samples, the block that
// callers size their buffers by, far from the limits of a 32-bit size.
constexpr DWORD kMaxRate = 768000;

} // namespace

std::optional<SampleForm> ReadForm(const WAVEFORMATEX& format) {
    SampleForm form{Coding::Pcm8, format.nChannels, format.nSamplesPerSec};
    switch (format.wFormatTag) {
    case WAVE_FORMAT_PCM:
        if (format.wBitsPerSample != 8 && format.wBitsPerSample != 16)
            return std::nullopt;
        form.coding = format.wBitsPerSample == 8 ? Coding::Pcm8 : Coding::Pcm16;
        break;
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
        if (format.wBitsPerSample != 8)
            return std::nullopt;
        form.coding = format.wFormatTag == WAVE_FORMAT_ALAW ? Coding::ALaw : Coding::MuLaw;
        break;
    default:
        return std::nullopt;
    }
    // The channel test comes first because BlockAlign narrows its product to a WORD. 16-bit
    // stereo, for example, must state a block of 4 bytes.
    if ((form.channels != 1 && form.channels != 2) || form.rate == 0 || form.rate > kMaxRate ||
        format.nBlockAlign != form.BlockAlign())
        return std::nullopt;
    return form;
}

bool CanConvert(const SampleForm& from, const SampleForm& to) {
    if (from.rate != to.rate)
        return false;
    auto pcm = [](Coding coding) { return coding == Coding::Pcm8 || coding == Coding::Pcm16; };
    if (pcm(from.coding) && pcm(to.coding))
        return true;
    if (from.channels != to.channels)
        return false;
    // One side must be 16-bit PCM here, so A-law to mu-law, A-law to itself and 8-bit PCM to A-law
    // are refused.
    return (from.coding == Coding::Pcm16 && !pcm(to.coding)) ||
           (to.coding == Coding::Pcm16 && !pcm(from.coding));
}

DWORD RecordSize(const SampleForm& form) {
    return form.coding == Coding::Pcm8 || form.coding == Coding::Pcm16 ? sizeof(PCMWAVEFORMAT)
                                                                       : sizeof(WAVEFORMATEX);
}

void WriteForm(const SampleForm& form, WAVEFORMATEX& format, DWORD size) {
    // Indexed by Coding, so the order must follow its enumerators.
    static constexpr WORD kTags[] = {WAVE_FORMAT_PCM, WAVE_FORMAT_PCM, WAVE_FORMAT_ALAW,
                                     WAVE_FORMAT_MULAW};
    format.wFormatTag = kTags[int(form.coding)];
    format.nChannels = form.channels;
    format.nSamplesPerSec = form.rate;
    format.nBlockAlign = form.BlockAlign();
    format.nAvgBytesPerSec = form.rate * form.BlockAlign();
    format.wBitsPerSample = form.coding == Coding::Pcm16 ? 16 : 8;
    // A PCM record may end before cbSize, and this write would then run past it.
    if (size >= sizeof(WAVEFORMATEX))
        format.cbSize = 0;
}

} // namespace platform::acm
