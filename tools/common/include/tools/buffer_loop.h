// The buffers of a wave tool going round: filled and queued, handed back by
// the device, taken and queued again, until there is nothing more to queue.
#pragma once

#include "tools/notifier.h"

#include <platform/wave.h>

#include <functional>

namespace tools {

// The device side, as waveOut or waveIn calls on one open stream.
struct WaveStreamCalls {
    std::function<MMRESULT(WAVEHDR*)> prepare, queue, unprepare;
    std::function<MMRESULT(MMTIME*)> position;
    std::function<MMRESULT()> start; // after the first buffers are queued
    std::function<MMRESULT()> reset; // hands back whatever is still queued
};

// The calls of an open wave-out stream, and of an open wave-in stream.
WaveStreamCalls WaveOutCalls(HWAVEOUT wave);
WaveStreamCalls WaveInCalls(HWAVEIN wave);

// The tool's side.
struct BufferWork {
    // Sets the buffer's data and length; false when nothing is left to queue.
    std::function<bool(WAVEHDR*)> fill;
    // A buffer the device has finished with.
    std::function<bool(const WAVEHDR&)> take;
    // The device's position in bytes, after each wake-up.
    std::function<void(DWORD)> progress;
};

// Runs `count` buffers of `size` bytes until every queued one came back, or
// resets the stream when the tool stops early, so that no buffer is left with
// the device. A buffer is the device's from its queuing until it is handed
// back: named by the notification, or, for the kinds that name none, marked
// WHDR_DONE by the driver's thread, which the tool reads after each wake-up.
MMRESULT RunBuffers(const WaveStreamCalls& device, const BufferWork& work, Notifier& notifier,
                    DWORD size, unsigned count);

} // namespace tools
