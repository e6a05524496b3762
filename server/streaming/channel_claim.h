// One host per channel: two hosts on one channel would each take part of the
// stream, and neither would know. A host holds a marker event of the channel
// for as long as it is connected; a host that finds the marker held by a live
// process does not connect. A process that died holds nothing, so its
// successor connects.
#pragma once

#include <platform/win32.h>

namespace tolvane::streaming {

// The markers of the two channels.
inline constexpr const char* kOutHostMarker = "MorlenkHostOut";
inline constexpr const char* kInHostMarker = "MorlenkHostIn";

// The marker's handle, to be closed at disconnect; null when a live host
// holds it already, or it cannot be made (*taken tells which).
HANDLE ClaimChannel(const char* marker, bool* taken);

} // namespace tolvane::streaming
