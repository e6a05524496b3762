#include <platform/kernel.h>

namespace {
// Initial-exec: every call sets it, so it must cost no more than a store.
__attribute__((tls_model("initial-exec"))) thread_local DWORD t_last_error = ERROR_SUCCESS;
} // namespace

PLATFORM_API DWORD GetLastError(void) {
    return t_last_error;
}

PLATFORM_API void SetLastError(DWORD dwErrCode) {
    t_last_error = dwErrCode;
}
