// What a simulated card plays into and records from, as its inventory values
// "Sink" and "Source" spell it. Parsed by the card's back end at every open
// and by cardtool before it stores a value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::cards {

struct SinkSetting {
    enum class Kind { Discard, File };
    Kind kind = Kind::Discard;
    std::string path; // Kind::File: played bytes are appended here
};

struct SourceSetting {
    enum class Kind { Silence, Sine, Counter, File };
    Kind kind = Kind::Silence;
    double hz = 0;    // Kind::Sine
    std::string path; // Kind::File: raw bytes, looped
};

// "discard" or "file:<path>".
std::optional<SinkSetting> ParseSink(std::string_view text);

// "silence", "sine:<hz>", "counter" or "file:<path>".
std::optional<SourceSetting> ParseSource(std::string_view text);

} // namespace platform::cards
