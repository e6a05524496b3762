// The thread's last error, for the platform's own calls: the same value as
// GetLastError's, set without a call through the library's exported entry.
#pragma once

#include <platform/types.h>

namespace platform::kernel {

extern constinit thread_local DWORD t_lastError __attribute__((tls_model("initial-exec")));

inline void SetError(DWORD code) {
    t_lastError = code;
}

} // namespace platform::kernel
