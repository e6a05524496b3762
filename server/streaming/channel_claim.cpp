#include "streaming/channel_claim.h"

namespace tolvane::streaming {

HANDLE ClaimChannel(const char* marker, bool* taken) {
    *taken = false;
    HANDLE handle = CreateEventA(nullptr, TRUE, FALSE, marker);
    if (handle && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(handle);
        *taken = true;
        return nullptr;
    }
    return handle;
}

} // namespace tolvane::streaming
