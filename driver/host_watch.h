// The record channel's host may die without disconnecting (killed), leaving
// its generation behind; the card's thread cannot tell a dead host from a
// slow one without waiting, and would read the ring's last half second again
// and again. A thread of the recording process watches instead, for as long
// as this process has its recording stream open.
#pragma once

#include <morlenk/channels.h>

namespace morlenk {

// Starts watching at the stream's open; a watch already running goes on.
void StartHostWatch(InChannel& channel, EventLink& link);
// Ends the watch and waits for its thread, at the stream's close.
void StopHostWatch();

} // namespace morlenk
