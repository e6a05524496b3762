// Handles kept outside the handle table: files and module snapshots. They are
// made, used and closed without a lock or an allocation, so code that runs
// after a processor fault (a fault report) can use them. Their values never
// meet those of the table (low bits 00) or the pseudo-handles (-1, -2).
#pragma once

#include <platform/types.h>

namespace platform::kernel {

enum class DirectKind : uint32_t { File = 1, Snapshot = 2 };

// A handle for a file descriptor or a snapshot's mapping; null when all
// slots are taken.
HANDLE InsertDirectHandle(DirectKind kind, uintptr_t value);

// The value behind a live handle of that kind.
bool LookupDirectHandle(HANDLE handle, DirectKind kind, uintptr_t* value);

bool IsDirectHandle(HANDLE handle);

// Closes the file or unmaps the snapshot; false when the handle names nothing.
bool CloseDirectHandle(HANDLE handle);

// Unmaps a snapshot's memory (toolhelp.cpp).
void ReleaseSnapshot(uintptr_t snapshot);

} // namespace platform::kernel
