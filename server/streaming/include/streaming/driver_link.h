// How the streaming objects reach the driver library inside the host's
// process and take part in one channel of its exchange area.
//
// StreamConnection (stream_connection.h) runs these in their order: at a
// connect LinkDriver (once; the channel pointer stays valid), then ArmChannel;
// at a disconnect DisarmChannel first, then the worker is stopped.
#pragma once

#include <morlenk/exchange_area.h>

namespace tolvane::streaming {

// Finds the driver library by name and hands each given address its channel
// (either may be null). 0 on success; -1 when the library or its export
// "GetSharePointer" cannot be found, and then nothing is filled. The library
// is never released: the process keeps it loaded anyway.
int LinkDriver(morlenk::OutChannel** outChannel, morlenk::InChannel** inChannel);

// Creates the channel's named auto-reset event (or opens it, when it exists
// already) and then writes a new generation, so that the driver opens the
// event at its next step. Null, with the channel untouched, when the event
// cannot be created.
HANDLE ArmChannel(morlenk::StreamChannel& header, const char* eventName);

// Generation 0: the driver drops its event handle at its next step.
void DisarmChannel(morlenk::StreamChannel& header);

} // namespace tolvane::streaming
