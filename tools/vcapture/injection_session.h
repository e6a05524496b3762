// vcapture's injection: supplies "Virtual Device Record" through
// VirtualDevDest with a WAV file (the object's Play, or PlayFromMemory of a
// MemoryFile), raw PCM from standard input or a tone, replacing or mixed
// with the real card's input.
#pragma once

#include "options.h"

// Runs the injection until the source has been heard to its end, Ctrl-C or
// --streams; the exit code.
int RunInjection(const Options& options);

// Prints the real cards that can record; the exit code.
int ListRecordCards();
