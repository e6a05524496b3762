// Every sample passes through a 16-bit value: 8-bit PCM is unsigned with its
// zero at 128, A-law and mu-law use the G.711 tables. Two channels become one
// by their average; one becomes two by repetition.
#include "acm/acm_convert.h"

#include <cstdint>
#include <spandsp/telephony.h>
// telephony.h first: the G.711 functions need its types and bit helpers.
#include <spandsp/bit_operations.h>
#include <spandsp/g711.h>

namespace platform::acm {
namespace {

inline int Decode(Coding coding, const BYTE*& p) {
    switch (coding) {
    case Coding::Pcm8:
        return (int(*p++) - 128) * 256;
    case Coding::Pcm16: {
        int value = int16_t(uint16_t(p[0] | p[1] << 8));
        p += 2;
        return value;
    }
    case Coding::ALaw:
        return alaw_to_linear(*p++);
    case Coding::MuLaw:
        return ulaw_to_linear(*p++);
    }
    return 0;
}

inline void Encode(Coding coding, int value, BYTE*& p) {
    switch (coding) {
    case Coding::Pcm8:
        *p++ = BYTE((value >> 8) + 128);
        break;
    case Coding::Pcm16:
        *p++ = BYTE(value);
        *p++ = BYTE(value >> 8);
        break;
    case Coding::ALaw:
        *p++ = linear_to_alaw(value);
        break;
    case Coding::MuLaw:
        *p++ = linear_to_ulaw(value);
        break;
    }
}

} // namespace

void ConvertFrames(const SampleForm& from, const SampleForm& to, const BYTE* source,
                   BYTE* destination, DWORD frames) {
    for (DWORD i = 0; i < frames; ++i) {
        int left = Decode(from.coding, source);
        int right = from.channels == 2 ? Decode(from.coding, source) : left;
        if (to.channels == 1) {
            Encode(to.coding, (left + right) / 2, destination);
        } else {
            Encode(to.coding, left, destination);
            Encode(to.coding, right, destination);
        }
    }
}

} // namespace platform::acm
