/*
 * Turns the text of a sink or source setting into a typed value, trying the fixed words first and
 * the prefixed forms after them. Text that fits no form completely gives nullopt, which keeps a
 * bad setting apart from the default one. Matching is case-sensitive and no spaces are trimmed.
 */
#include "cards/sinks_and_sources.h"

#include <charconv>
#include <cmath>

namespace platform::cards {
namespace {

constexpr std::string_view kFilePrefix = "file:";
constexpr std::string_view kSinePrefix = "sine:";

// "file:/tmp/a" gives "/tmp/a"; a bare "file:" is refused because it names no path.
std::optional<std::string> FilePath(std::string_view text) {
    if (text.substr(0, kFilePrefix.size()) != kFilePrefix || text.size() == kFilePrefix.size())
        return std::nullopt;
    return std::string(text.substr(kFilePrefix.size()));
}

} // namespace

std::optional<SinkSetting> ParseSink(std::string_view text) {
    if (text == "discard")
        return SinkSetting{};
    if (std::optional<std::string> path = FilePath(text))
        return SinkSetting{SinkSetting::Kind::File, *path};
    return std::nullopt;
}

std::optional<SourceSetting> ParseSource(std::string_view text) {
    if (text == "silence")
        return SourceSetting{};
    if (text == "counter")
        return SourceSetting{SourceSetting::Kind::Counter, 0, {}};
    if (std::optional<std::string> path = FilePath(text))
        return SourceSetting{SourceSetting::Kind::File, 0, *path};
    if (text.substr(0, kSinePrefix.size()) == kSinePrefix) {
        std::string_view number = text.substr(kSinePrefix.size());
        double hz = 0;
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), hz);
        // The whole rest must be a number: "sine:440" passes, "sine:440Hz" stops at the H and is
        // refused. from_chars also accepts "inf" and "nan", hence isfinite.
        if (error == std::errc() && end == number.data() + number.size() && std::isfinite(hz) &&
            hz > 0)
            return SourceSetting{SourceSetting::Kind::Sine, hz, {}};
    }
    return std::nullopt;
}

} // namespace platform::cards
