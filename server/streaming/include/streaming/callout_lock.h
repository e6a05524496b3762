// The one rule for calls into the host made while a lock is held.
//
// The in-process partners of the streaming objects (the capture object's
// receivers, the injection object's write-data callback and receiver objects)
// are called on the worker with the lock that guards them held: a change on
// the object's thread waits for a call in progress to return, so once the
// change has returned the old partner is never called again. The lock is
// recursive, so a partner may change the partners from inside its own call
// (on the worker) without deadlock; the change applies from there on,
// within the same walk. No other lock is held across a call into the host:
// deliveries to the host's handlers take none.
#pragma once

#include <mutex>

namespace tolvane::streaming {

using CalloutLock = std::recursive_mutex;

} // namespace tolvane::streaming
