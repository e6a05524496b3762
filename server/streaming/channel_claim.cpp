/*
 * Claims a channel by creating a named event, whose prior existence means another holder.
 */
#include "streaming/channel_claim.h"

#include <platform/root.h>

namespace tolvane::streaming {

HANDLE ClaimChannel(const char* marker, std::string* holder) {
    holder->clear();
    HANDLE handle = CreateEventA(nullptr, TRUE, FALSE, marker);
    if (handle && GetLastError() == ERROR_ALREADY_EXISTS) {
        // Opening an existing event also yields a handle, which would keep the marker alive after
        // its holder closed it.
        CloseHandle(handle);
        *holder = "another process";
        for (int pid : platform::NamedObjectHolders(marker))
            *holder = "process " + std::to_string(pid);
        return nullptr;
    }
    return handle;
}

} // namespace tolvane::streaming
