/*
 * Resolves a direction, an optional device path and a device number to a card, and holds the
 * format and name rules for what is reported about it. FindDevice indexes the list DevicesOf
 * builds, which in turn filters ActiveCards, so a number means a place in the list as it stands at
 * that call.
 */
#include "wdmaud/devices.h"

#include <platform/kernel.h>

#include <string>

namespace wdmaud {
namespace {

using platform::cards::Card;

// Device paths longer than this name no card.
constexpr size_t kMaxPathUnits = 4096;

// Converts a device path to UTF-8. The scan is bounded: 4,095 units still pass, 4,096 or more
// fail.
bool PathToText(const WCHAR* path, std::string* text) {
    size_t length = 0;
    while (length < kMaxPathUnits && path[length])
        ++length;
    if (length == kMaxPathUnits)
        return false;
    // WideCharToMultiByte fails on a length of 0, so an empty path is answered here as valid,
    // empty text.
    if (length == 0) {
        text->clear();
        return true;
    }
    // The first call only measures. The length is passed explicitly, so no terminator is counted
    // or written.
    int bytes = WideCharToMultiByte(CP_UTF8, 0, path, int(length), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return false;
    text->resize(size_t(bytes));
    WideCharToMultiByte(CP_UTF8, 0, path, int(length), text->data(), bytes, nullptr, nullptr);
    return true;
}

} // namespace

std::vector<Card> ActiveCards() {
    std::vector<Card> cards;
    platform::cards::ReadCards(&cards);
    std::erase_if(cards, [](const Card& card) { return !card.active; });
    return cards;
}

std::vector<Card> DevicesOf(Direction direction, const WCHAR* path) {
    std::vector<Card> cards = ActiveCards();
    bool play = direction == Direction::Playback;
    if (!path) {
        std::erase_if(
            cards, [&](const Card& card) { return !(play ? card.CanPlay() : card.CanRecord()); });
        return cards;
    }
    std::string text;
    if (!PathToText(path, &text))
        return {};
    platform::cards::PathMatch match = platform::cards::FindByPath(cards, text);
    if (!match.card || !(play ? match.play : match.record))
        return {};
    return {*match.card};
}

MMRESULT FindDevice(Direction direction, const WCHAR* path, UINT number, Card* card) {
    std::vector<Card> devices = DevicesOf(direction, path);
    // An empty list refuses every number, and *card is left untouched on failure.
    if (number >= devices.size())
        return MMSYSERR_BADDEVICEID;
    *card = std::move(devices[number]);
    return MMSYSERR_NOERROR;
}

void CapsName(const std::string& name, WCHAR (&out)[MAXPNAMELEN]) {
    // UTF-16 never needs more units than UTF-8 needs bytes, so one unit per byte is enough room.
    std::u16string wide(name.size(), u'\0');
    int units = name.empty() ? 0
                             : MultiByteToWideChar(CP_UTF8, 0, name.data(), int(name.size()),
                                                   wide.data(), int(wide.size()));
    wide.resize(size_t(units > 0 ? units : 0));
    // One unit is kept for the terminator: a 40-unit name keeps 31, or 30 if the 31st opens a
    // surrogate pair.
    size_t kept = std::min(wide.size(), size_t(MAXPNAMELEN - 1));
    // Never keep half of a surrogate pair.
    if (kept < wide.size() && kept > 0 && wide[kept - 1] >= 0xD800 && wide[kept - 1] <= 0xDBFF)
        --kept;
    wide.copy(out, kept);
    out[kept] = u'\0';
}

bool IsSupportedFormat(const WAVEFORMATEX& format) {
    // For 44,100 Hz, 2 channels and 16 bits, the block must be 4 bytes and the rate 176,400 bytes
    // per second.
    return format.wFormatTag == WAVE_FORMAT_PCM &&
           (format.nChannels == 1 || format.nChannels == 2) &&
           (format.wBitsPerSample == 8 || format.wBitsPerSample == 16) &&
           format.nSamplesPerSec >= 8000 && format.nSamplesPerSec <= 192000 &&
           format.nBlockAlign == format.nChannels * format.wBitsPerSample / 8 &&
           format.nAvgBytesPerSec == format.nSamplesPerSec * format.nBlockAlign;
}

} // namespace wdmaud
