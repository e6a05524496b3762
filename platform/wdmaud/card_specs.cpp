/*
 * Turns the text of a card's sink or source setting into a typed spec, or nullopt when it matches
 * no known form. Fixed words must match whole and in lower case; the file and sine forms are told
 * by their prefix.
 */
#include "wdmaud/card_specs.h"

#include <charconv>
#include <cmath>

namespace platform::cards {
namespace {

constexpr std::string_view kFilePrefix = "file:";
constexpr std::string_view kSinePrefix = "sine:";

std::optional<std::string> FilePath(std::string_view text) {
    // A bare "file:" is refused, so a File spec has a non-empty path.
    if (text.substr(0, kFilePrefix.size()) != kFilePrefix || text.size() == kFilePrefix.size())
        return std::nullopt;
    return std::string(text.substr(kFilePrefix.size()));
}

} // namespace

std::optional<SinkSpec> ParseSink(std::string_view text) {
    if (text == "discard")
        return SinkSpec{};
    if (std::optional<std::string> path = FilePath(text))
        return SinkSpec{SinkSpec::Kind::File, *path};
    return std::nullopt;
}

std::optional<SourceSpec> ParseSource(std::string_view text) {
    if (text == "silence")
        return SourceSpec{};
    if (text == "counter")
        return SourceSpec{SourceSpec::Kind::Counter, 0, {}};
    if (std::optional<std::string> path = FilePath(text))
        return SourceSpec{SourceSpec::Kind::File, 0, *path};
    if (text.substr(0, kSinePrefix.size()) == kSinePrefix) {
        std::string_view number = text.substr(kSinePrefix.size());
        double hz = 0;
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), hz);
        // The number must use up the whole text: "sine:440" gives 440, "sine:440Hz" is refused.
        // from_chars also reads "inf" and "nan", hence the isfinite test.
        if (error == std::errc() && end == number.data() + number.size() && std::isfinite(hz) &&
            hz > 0)
            return SourceSpec{SourceSpec::Kind::Sine, hz, {}};
    }
    return std::nullopt;
}

} // namespace platform::cards
