// The order word from a streaming object's thread to its worker. The object
// stores it and signals the worker's event; the worker reads it at every
// wake-up. A worker that takes an order back to None does so only if it is
// still the order it served (compare and exchange), so a Quit stored
// meanwhile is never lost.
#pragma once

#include <cstdint>

namespace tolvane::streaming {

enum class WorkerCommand : int32_t { None = 0, StopRecording = 1, StopPlaying = 2, Quit = 3 };

} // namespace tolvane::streaming
