// The message pump a SingleThreaded object needs on its thread: its events
// come through a hidden window, so they arrive only while that thread
// dispatches its messages. Pump dispatches them without Python's lock.
#pragma once

namespace python_com {

// Dispatches this thread's window messages until one of them has delivered an
// event to Python, until `seconds` have passed (negative: no limit) or until
// the queue is told to quit. Whether an event was delivered.
bool Pump(double seconds);

// Counts an event delivered on this thread (the sinks call it).
void CountDelivery();

} // namespace python_com
