#include "kernel/last_error.h"

#include <platform/kernel.h>

namespace platform::kernel {
// Initial-exec: every call sets it, so it must cost no more than a store.
constinit thread_local DWORD t_lastError __attribute__((tls_model("initial-exec"))) = ERROR_SUCCESS;
} // namespace platform::kernel

PLATFORM_API DWORD GetLastError(void) {
    return platform::kernel::t_lastError;
}

PLATFORM_API void SetLastError(DWORD dwErrCode) {
    platform::kernel::t_lastError = dwErrCode;
}
