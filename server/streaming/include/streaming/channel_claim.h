// One host per channel (docs/driver.md): a host holds the channel's marker
// event (morlenk::kOutHostName, kInHostName) for as long as it is connected;
// a host that finds the marker held by a live process does not connect. A
// process that died holds nothing, so its successor connects.
#pragma once

#include <platform/win32.h>

#include <string>

namespace tolvane::streaming {

// The marker's handle, to be closed at disconnect. Null when a live host
// holds it already (holder then names it: "process N") or when it cannot be
// made (holder empty).
HANDLE ClaimChannel(const char* marker, std::string* holder);

} // namespace tolvane::streaming
