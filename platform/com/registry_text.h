// Reading string values of the registry for the COM runtime.
#pragma once

#include <platform/registry.h>

#include <string>

namespace platform::com {

// The string value (name "" is the default value) of root\path; false when
// the key or value is missing or not a string.
bool ReadRegistryString(HKEY root, const std::string& path, const char* name, std::string* text);

} // namespace platform::com
