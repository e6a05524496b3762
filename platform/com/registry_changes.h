// The registry changes the COM runtime makes (registry scripts, type library
// registration). Inside AllOrNothing each change first notes how to undo
// itself, so that a failure part-way puts back what was there before.
#pragma once

#include <platform/registry.h>

#include <string>

namespace platform::com {

// Creates root\path and every missing key above it.
LSTATUS CreateKeyPath(HKEY root, const std::string& path);
// Creates the key if needed and writes the value (name "" is the default).
LSTATUS WriteValue(HKEY root, const std::string& path, const std::string& name, DWORD type,
                   const void* data, DWORD size);
LSTATUS WriteString(HKEY root, const std::string& path, const std::string& name,
                    const std::string& text);
// ERROR_FILE_NOT_FOUND when the key or value is not there.
LSTATUS RemoveTree(HKEY root, const std::string& path);
LSTATUS RemoveValue(HKEY root, const std::string& path, const std::string& name);

bool KeyExists(HKEY root, const std::string& path);
bool KeyHasSubkeys(HKEY root, const std::string& path);

} // namespace platform::com
