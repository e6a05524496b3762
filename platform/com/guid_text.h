// GUIDs as text, in the braced form "{6994AD04-93EF-11D0-A3CC-00A0C9223196}".
#pragma once

#include <platform/com.h>

#include <string>
#include <string_view>

namespace platform::com {

inline constexpr size_t kGuidTextLength = 38;

// Hex digits in either case; false for anything but exactly the braced form.
bool ParseGuid(std::u16string_view text, GUID* guid);

// Upper-case hex digits, as the registry and StringFromGUID2 spell them.
std::string GuidText(REFGUID guid);

} // namespace platform::com
