// Status codes in words, for the messages of the tools.
#pragma once

#include <platform/win32.h>

#include <string>

namespace tools {

// "0x80004005 (unspecified failure)"; unknown codes only as the number.
std::string HresultText(HRESULT hr);

} // namespace tools
