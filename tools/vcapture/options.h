// What vcapture was asked to do, as its command line says.
#pragma once

#include <tolvane/tolvane.h>
#include <tools/wave_options.h>

#include <cstdint>
#include <string>

struct Options {
    // Capture: "-" for standard output; empty with --monitor.
    std::string output;
    bool wav = false; // OUTPUT is a RIFF WAVE file, else the samples alone
    bool monitor = false;
    bool listCards = false;       // cards that can play
    bool listRecordCards = false; // cards that can record
    bool quiet = false, verbose = false;
    long card = -1;
    long streams = 0;   // stop after this many streams have ended; 0: at Ctrl-C
    uint64_t bytes = 0; // stop after this many bytes; 0: no limit
    double seconds = 0; // stop after this much audio; 0: no limit
    STREAM_MODE mode = SingleThreaded;
    std::string ready;

    // Injection: a WAV file, "-" for raw PCM from standard input, or
    // "tone:HZ"; empty when capturing.
    std::string inject;
    bool memory = false; // play the file from a MemoryFile
    bool mix = false;    // mix into the card's input instead of replacing it
    bool loop = false;
    double toneHz = 0;        // set from "tone:HZ"
    double waitSeconds = 0;   // give up when no stream comes; 0: wait until Ctrl-C
    long latencyMs = 0;       // the ring's lead and standard input's read-ahead; 0: defaults
    tools::FormatOptions raw; // raw standard input's format
};
