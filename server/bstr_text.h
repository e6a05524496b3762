// Texts of the system code page as COM strings, for the events and names the
// streaming objects hand to a host.
#pragma once

#include <platform/win32.h>

#include <string>

namespace tolvane {

// A zero-terminated text of the system code page as a new BSTR (empty for an
// empty text); null when it cannot be made.
BSTR ToBstr(const char* text);

// A BSTR as a text of the system code page ("" for null or empty).
std::string ToAnsi(BSTR text);

// A BSTR argument as a trace shows it: quoted in the system code page, or
// null.
std::string TraceText(BSTR text);

} // namespace tolvane
