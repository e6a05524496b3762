// The sample forms the compression manager converts between, read from wave
// format records, and which pairs of them it can convert.
#pragma once

#include <platform/mmreg.h>

#include <optional>

namespace platform::acm {

enum class Coding { Pcm8, Pcm16, ALaw, MuLaw };

struct SampleForm {
    Coding coding;
    WORD channels;
    DWORD rate;

    WORD BlockAlign() const { return WORD(channels * (coding == Coding::Pcm16 ? 2 : 1)); }
};

// The form a record describes, or nothing for records this manager does not
// know or that contradict themselves (a block size that does not fit, a rate
// of 0 or above 768,000 Hz).
std::optional<SampleForm> ReadForm(const WAVEFORMATEX& format);

// PCM to PCM at one rate (8 or 16 bits, 1 or 2 channels), and 16-bit PCM to
// and from A-law and mu-law with the same channels and rate.
bool CanConvert(const SampleForm& from, const SampleForm& to);

// Writes the record of a form; cbSize only when the record has room for it.
void WriteForm(const SampleForm& form, WAVEFORMATEX& format, DWORD size);

// The smallest record that describes a form.
DWORD RecordSize(const SampleForm& form);

} // namespace platform::acm
