// The values of cardtool's --source and --sink, checked and made to serve
// whatever folder a program runs in.
#pragma once

#include <optional>
#include <string>

namespace cardtool {

// A source or sink setting with a file path made absolute, so the card plays into
// and records from the same file whatever folder a program runs in; nullopt
// for a setting that is not one of the known forms.
std::optional<std::string> NormalizeSource(const std::string& setting);
std::optional<std::string> NormalizeSink(const std::string& setting);

// Why the file of a normalized "file:" setting cannot serve a card: a
// directory for a sink, anything but a regular file for a source; empty when
// it can or the setting names none. A missing file is fine: a sink is created,
// a source may come later.
std::string UnusableFile(const std::string& setting, bool sink);

} // namespace cardtool
