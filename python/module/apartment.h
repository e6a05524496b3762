// Every Python thread that calls into COM enters an apartment first, once, and
// leaves it when the thread ends. Calls made from inside an event handler run
// on the object's own thread (its worker, in MultiThreaded mode), which the
// object looks after: those never enter one.
#pragma once

namespace python_com {

// Enters a single-threaded apartment on this thread unless it is in one (or
// is delivering an event). Safe to call before every COM call.
void EnsureApartment();

// Explicit entry, for a host that wants the multithreaded apartment; raises
// ComError for RPC_E_CHANGED_MODE.
void Initialize(bool multithreaded);

// Marks the delivery of an event on this thread while it lives.
class DeliveringEvent {
public:
    DeliveringEvent();
    ~DeliveringEvent();
    DeliveringEvent(const DeliveringEvent&) = delete;
    DeliveringEvent& operator=(const DeliveringEvent&) = delete;
};

} // namespace python_com
