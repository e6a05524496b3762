// A sound card's callback thread must never lock, allocate or wait: the
// program's and the driver's buffer callbacks run on it. A thread marks itself
// once, before its first callback; the platform's debug output and traces then
// use what they prepared at the mark instead of reading the configuration.
#pragma once

#include <platform/root.h>

namespace platform {

// Real-time safe once called: prepares the debug log and the trace switches,
// then marks the calling thread.
PLATFORM_CXX_API void EnterRealTimeThread() noexcept;

// Real-time safe.
PLATFORM_CXX_API bool OnRealTimeThread();

} // namespace platform
