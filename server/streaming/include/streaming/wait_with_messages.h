// The wait of a disconnect: the object's thread waits for its worker to end
// while it goes on handling its window messages, so that a worker blocked in
// a delivery to the hidden window can finish.
#pragma once

#include <platform/win32.h>

namespace tolvane::streaming {

// Up to `rounds` rounds of: wait up to 50 ms for the handle, then handle every
// message queued for the calling thread. 0 once the wait ends other than by
// time-out; -1 at once when a WM_QUIT is met (it is posted again, with its
// exit code, for the thread's own message loop); -2 after all rounds.
int WaitWithMessages(HANDLE handle, int rounds);

} // namespace tolvane::streaming
