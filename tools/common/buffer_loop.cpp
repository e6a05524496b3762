/*
 * Runs one playback or recording stream over a fixed set of buffers, with the device reached
 * through a table of calls so that one loop serves both directions. Each buffer is prepared,
 * filled and queued, then taken and queued again whenever the device hands it back, until nothing
 * is queued or a step says stop. Reset and unprepare follow on every path, since the device holds
 * pointers into memory owned by the loop.
 */
#include "tools/buffer_loop.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <vector>

namespace tools {

// Playback starts with the first waveOutWrite, so the start step has nothing to do and reports
// success.
WaveStreamCalls WaveOutCalls(HWAVEOUT wave) {
    return {
        [wave](WAVEHDR* h) { return waveOutPrepareHeader(wave, h, sizeof *h); },
        [wave](WAVEHDR* h) { return waveOutWrite(wave, h, sizeof *h); },
        [wave](WAVEHDR* h) { return waveOutUnprepareHeader(wave, h, sizeof *h); },
        [wave](MMTIME* t) { return waveOutGetPosition(wave, t, sizeof *t); },
        [] { return MMSYSERR_NOERROR; },
        [wave] { return waveOutReset(wave); },
    };
}

WaveStreamCalls WaveInCalls(HWAVEIN wave) {
    return {
        [wave](WAVEHDR* h) { return waveInPrepareHeader(wave, h, sizeof *h); },
        [wave](WAVEHDR* h) { return waveInAddBuffer(wave, h, sizeof *h); },
        [wave](WAVEHDR* h) { return waveInUnprepareHeader(wave, h, sizeof *h); },
        [wave](MMTIME* t) { return waveInGetPosition(wave, t, sizeof *t); },
        [wave] { return waveInStart(wave); },
        [wave] { return waveInReset(wave); },
    };
}

MMRESULT RunBuffers(const WaveStreamCalls& device, const BufferWork& work, Notifier& notifier,
                    DWORD size, unsigned count) {
    // Neither vector may grow after this: the device keeps the addresses of headers and data until
    // they are unprepared.
    std::vector<std::vector<char>> memory(count, std::vector<char>(size));
    std::vector<WAVEHDR> headers(count);
    MMRESULT result = MMSYSERR_NOERROR;
    unsigned prepared = 0;
    for (; prepared < count && result == MMSYSERR_NOERROR; ++prepared) {
        headers[prepared].lpData = memory[prepared].data();
        headers[prepared].dwBufferLength = size;
        result = device.prepare(&headers[prepared]);
    }
    std::deque<WAVEHDR*> queued; // in the order the device hands them back
    auto queue = [&](WAVEHDR* header) {
        // Restores the full length, so that a shorter one set in an earlier round does not stick.
        // A fill that returns false leaves the buffer out without an error, and the loop ends once
        // the others are back.
        header->dwBufferLength = size;
        if (!work.fill(header))
            return MMSYSERR_NOERROR;
        MMRESULT queuedResult = device.queue(header);
        if (queuedResult == MMSYSERR_NOERROR)
            queued.push_back(header);
        return queuedResult;
    };
    for (unsigned i = 0; i < prepared && result == MMSYSERR_NOERROR; ++i)
        result = queue(&headers[i]);
    if (result == MMSYSERR_NOERROR)
        result = device.start();
    bool taking = result == MMSYSERR_NOERROR;
    while (!queued.empty() && taking) {
        WAVEHDR* named = notifier.Wait();
        MMTIME time{TIME_BYTES};
        if (device.position(&time) == MMSYSERR_NOERROR && time.wType == TIME_BYTES)
            work.progress(time.u.cb);
        std::vector<WAVEHDR*> back;
        if (named) {
            back.push_back(named);
        } else if (!notifier.NamesBuffers()) {
            // The flag is the driver's to set, on its own thread.
            for (WAVEHDR* header : queued) {
                // Stops at the first unfinished buffer to keep stream order. Acquire makes what
                // the driver wrote before setting the flag visible here.
                if (!(std::atomic_ref(header->dwFlags).load(std::memory_order_acquire) & WHDR_DONE))
                    break;
                back.push_back(header);
            }
        }
        for (WAVEHDR* header : back) {
            if (!taking)
                break;
            // Must precede queue, which appends the same pointer again; erasing afterwards would
            // remove the new entry too.
            std::erase(queued, header);
            taking = work.take(*header);
            if (taking && (result = queue(header)) != MMSYSERR_NOERROR)
                taking = false;
        }
    }
    // Buffers still with the device cannot be unprepared, so reset makes it return them first.
    if (!queued.empty())
        device.reset();
    for (unsigned i = 0; i < prepared; ++i)
        device.unprepare(&headers[i]);
    return result;
}

} // namespace tools
