// The root's debug log, shared by OutputDebugStringA and the trace channels.
#pragma once

#include <cstddef>

namespace platform::kernel {

// Appends text in one write to debug.log, and to standard error when
// debug.stderr is on. Real-time safe on a marked thread, which uses the
// debug.stderr value read at its mark or at the latest unmarked call. Never
// throws: a line that cannot be written is lost, not the caller's call.
void AppendDebugText(const char* text, size_t length) noexcept;

// Opens the log and reads debug.stderr now, so a real-time thread need not.
void PrepareDebugLog() noexcept;

} // namespace platform::kernel
