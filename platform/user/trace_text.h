// How the user service's traces show their arguments.
#pragma once

#include <platform/resources.h>

#include <cstdint>
#include <cstdio>

namespace platform::user {

// A class, template or resource name: its text, "#N" for a number, or "(null)".
// The text lives until the thread's next call.
inline const char* NameText(LPCSTR name) {
    thread_local char number[16];
    if (!name)
        return "(null)";
    if (!IS_INTRESOURCE(name))
        return name;
    std::snprintf(number, sizeof number, "#%u", unsigned(reinterpret_cast<uintptr_t>(name)));
    return number;
}

} // namespace platform::user
