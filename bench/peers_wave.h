// The wave-API programs of the benchmark against the sound servers, run as
// this program with a mode of their own: a player from standard input into
// "Virtual Device Playback" and a recorder from "Virtual Device Record" to
// standard output, 44.1 kHz 16-bit stereo, as pw-cat and pacat play and
// record through a sound server.
#pragma once

namespace peers_bench {

// Plays standard input to its end in `buffers` buffers of `bufferBytes`
// (waveplay's defaults: four of a tenth of a second); the exit code.
int PlayStandardInput(unsigned long bufferBytes, unsigned long buffers);

// Records to standard output until SIGINT or SIGTERM; the exit code.
int RecordStandardOutput(unsigned long bufferBytes, unsigned long buffers);

} // namespace peers_bench
