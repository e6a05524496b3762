/*
 * Plays or records through the wave API with one shared driver: each entry point supplies
 * callbacks that fill or consume a buffer, and RunStream opens the device, runs the buffers and
 * closes it. The player ends when its input does, the recorder once a signal has set the stop
 * flag.
 */
#include "peers_wave.h"

#include "peers_stream.h"

#include <morlenk/device_names.h>
#include <tools/buffer_loop.h>
#include <tools/wave_options.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace peers_bench {
namespace {

std::atomic<bool> g_stop{false};

// Only sets the flag, as little else is allowed in a signal handler; the recorder's first callback
// reads it.
void OnStop(int) {
    g_stop = true;
}

// Opens the device and runs the buffers; the exit code.
template <class Wave>
int RunStream(const char* device, unsigned long bufferBytes, unsigned long buffers,
              const tools::BufferWork& work, tools::WaveStreamCalls (*calls)(Wave),
              MMRESULT (*closeWave)(Wave)) {
    tools::StreamOptions options;
    options.device = device;
    options.bufferSize = bufferBytes;
    options.buffers = buffers;
    tools::Notifier notifier;
    Wave wave = nullptr;
    std::string name, why;
    WAVEFORMATEX format = tools::FormatOptions{kRate, 16, 2}.Pcm();
    if (!tools::OpenStream(options, format, &notifier, &wave, &name, &why)) {
        fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    MMRESULT result =
        tools::RunBuffers(calls(wave), work, notifier, DWORD(bufferBytes), unsigned(buffers));
    // Closed even after a failed run; an error from either step gives exit code 1.
    MMRESULT closed = closeWave(wave);
    return result == MMSYSERR_NOERROR && closed == MMSYSERR_NOERROR ? 0 : 1;
}

} // namespace

int PlayStandardInput(unsigned long bufferBytes, unsigned long buffers) {
    // Kept across buffers, so once the input has ended no later call reads again.
    bool ended = false;
    tools::BufferWork work{
        [&](WAVEHDR* h) {
            // A whole buffer, as a player reading a live source waits for one.
            DWORD filled = 0;
            // A pipe read may return less than asked: with buffers of 17640 bytes and pieces of
            // 1764, ten pieces fill one. A read error counts as the end.
            while (!ended && filled < h->dwBufferLength) {
                ssize_t got = read(0, h->lpData + filled, h->dwBufferLength - filled);
                ended = got <= 0;
                filled += got > 0 ? DWORD(got) : 0;
            }
            // The last buffer is cut to what was read; with nothing read, the callback returns
            // false.
            h->dwBufferLength = filled;
            return filled > 0;
        },
        [](const WAVEHDR&) { return true; },
        [](DWORD) {},
    };
    return RunStream<HWAVEOUT>(morlenk::kPlaybackDeviceName, bufferBytes, buffers, work,
                               tools::WaveOutCalls, waveOutClose);
}

int RecordStandardOutput(unsigned long bufferBytes, unsigned long buffers) {
    // Installed before the device opens, so an early signal raises the flag instead of killing the
    // program.
    signal(SIGINT, OnStop);
    signal(SIGTERM, OnStop);
    tools::BufferWork work{
        [](WAVEHDR*) { return !g_stop; },
        [](const WAVEHDR& h) {
            // Flushed for each buffer, or stdio could hold sound back and add to the measured
            // latency.
            return fwrite(h.lpData, 1, h.dwBytesRecorded, stdout) == h.dwBytesRecorded &&
                   fflush(stdout) == 0;
        },
        [](DWORD) {},
    };
    return RunStream<HWAVEIN>(morlenk::kRecordDeviceName, bufferBytes, buffers, work,
                              tools::WaveInCalls, waveInClose);
}

} // namespace peers_bench
