// What regtool says when a registry call fails: the call's code and, in words,
// what it most likely means.
#pragma once

#include <platform/registry.h>

#include <string>

namespace regtool {

// "no such key or value", "access denied", ...
const char* Reason(LSTATUS code);

// "regtool: WHAT: error CODE (REASON)" on standard error; the exit code for it.
int Fail(const std::string& what, LSTATUS code);

} // namespace regtool
