// One host's connection to one channel of the exchange area, from connect to
// the end of its worker: linking the driver library, claiming the channel
// (one host per channel), arming it (the channel's event, then a new
// generation), the wake loop with its adaptive watch, the orders to the
// worker, disarming, the disconnect's wait with messages, and a worker that
// outlives that wait. Both streaming objects and channelhost connect through
// it; each supplies only its per-direction step (ConnectionSteps).
//
// Threads. The object's thread connects and disconnects. The wake loop runs
// on a worker of the connection's own (the objects) or on the caller's
// thread (Run, for tools). The event handle, the host marker and the order
// word are shared: connect sets them before the worker starts; the worker
// owns the event and the marker from then on and closes both as its last
// act, so the channel stays claimed for as long as anything of this host may
// still touch it. The order is stored before the event is signalled, so the
// worker sees it at the wake-up the signal causes; a worker takes an order
// back to None only if it is still the order it served, so a Quit stored
// meanwhile is never lost.
//
// Deliveries. A worker that sends a notification to the object's thread
// waits for its handler; a disconnect from inside that handler (or from the
// worker itself) cannot wait for the worker. The object marks the sent
// deliveries it handles (DeliveryScope); a disconnect inside one returns at
// once and the worker, told to quit, ends when the handler has returned. The
// next connect, or the final release, waits for it.
#pragma once

#include "streaming/adaptive_watch.h"
#include "streaming/worker_command.h"

#include <morlenk/exchange_area.h>
#include <platform/win32.h>

#include <atomic>
#include <string>

namespace tolvane::streaming {

// What a host adds to the connection for its channel.
template <class Channel> class ConnectionSteps {
public:
    // On the connecting thread, after the claim and before the generation is
    // written: what the driver must find once it sees the new host.
    virtual void Arming(Channel& channel) = 0;
    // One wake-up with no order pending, with the channel as the loop read
    // it for this wake-up. False ends the wake loop.
    virtual bool Wake(Channel& channel) = 0;
    // An order other than Quit, already taken back to None. The channel is
    // not looked at on this wake-up.
    virtual void Serve(WorkerCommand command) { static_cast<void>(command); }
    // How long one wait lasts before Idle is asked. The objects' workers wait
    // without time-out (INFINITE, the default).
    virtual DWORD IdleWait() { return INFINITE; }
    // The wait timed out; false ends the wake loop.
    virtual bool Idle() { return false; }

protected:
    ~ConnectionSteps() = default;
};

enum class ConnectResult {
    Connected,
    AlreadyConnected, // nothing done
    NoDriver,         // the driver library or its GetSharePointer is missing
    ChannelTaken,     // another live host holds the channel: Holder() names it
    NoEvent,          // the channel's event (or its marker) cannot be made
    NoWorker,         // the worker thread cannot be started
    StillEnding,      // the last connection's worker has not ended yet
};

template <class Channel> class StreamConnection {
public:
    // name: how traces call this host ("VirtualDevSource", ...).
    explicit StreamConnection(const char* name) : name_(name) {}
    // Close() must have run: a worker uses the object it works for.
    ~StreamConnection() = default;
    StreamConnection(const StreamConnection&) = delete;
    StreamConnection& operator=(const StreamConnection&) = delete;

    // Links the driver library unless linked (a connect that fails later
    // keeps the link; a disconnect drops it), claims and arms the channel and,
    // withWorker, starts the worker at above-normal priority running the wake
    // loop for steps. Without a worker the caller runs the loop (Run).
    ConnectResult Connect(ConnectionSteps<Channel>& steps, bool withWorker = true);
    // After ChannelTaken: "process N" or "another process".
    const std::string& Holder() const { return holder_; }

    // The wake loop on the calling thread, for a connection without a
    // worker; returns when a step or Idle says so, or on a Quit.
    void Run(ConnectionSteps<Channel>& steps);

    // Generation 0, then Quit and a signal, then up to about five seconds'
    // wait for the worker while this thread's window messages are handled.
    // Inside a delivery, or when the wait runs out, the worker is left to end
    // on its own (it finds Quit at its next wake-up). The channel is
    // unlinked. Nothing happens while not connected (a connect that failed
    // keeps its link and leaves the channel alone).
    void Disconnect();
    // The final release: disconnects and waits for any worker left to end,
    // for as long as it takes (unless called on the worker itself).
    void Close();

    // Connected, and not told to quit: false as soon as a disconnect has
    // returned, even while a worker left to end still holds the event.
    bool Connected() const;
    // The linked channel, or null.
    Channel* channel() const { return channel_.load(std::memory_order_acquire); }
    // Stores the order, then signals the worker (when connected). A pending
    // Quit is never replaced.
    void Order(WorkerCommand command);
    // Wakes the wake loop without an order.
    void Signal();
    // Whether the wake loop watches the event after short gaps (on by
    // default); before Connect.
    void SetWatching(bool on) { watch_.SetEnabled(on); }

    // Marks a delivery of the worker that is being handled on the object's
    // thread, for as long as it lives.
    class DeliveryScope {
    public:
        explicit DeliveryScope(StreamConnection& connection) : connection_(connection) {
            ++connection_.deliveries_;
        }
        ~DeliveryScope() { --connection_.deliveries_; }
        DeliveryScope(const DeliveryScope&) = delete;
        DeliveryScope& operator=(const DeliveryScope&) = delete;

    private:
        StreamConnection& connection_;
    };
    // Whether the caller is inside a delivery of the worker (a handler of a
    // sent notification, or the worker itself): the worker cannot end before
    // the caller returns.
    bool InsideDelivery() const;

private:
    static DWORD WINAPI WorkerMain(LPVOID self);
    // The worker's last act: the marker, then the event.
    void EndOfWorker();
    // Waits for a worker left to end: true once it has.
    bool AwaitLingering(bool forever);
    void CloseHandles();

    const char* name_;
    std::atomic<Channel*> channel_{nullptr};
    std::atomic<HANDLE> event_{nullptr}; // non-null from connect to the worker's end
    HANDLE marker_ = nullptr;            // the channel's host marker, with the event
    std::atomic<WorkerCommand> command_{WorkerCommand::None};
    ConnectionSteps<Channel>* steps_ = nullptr;
    HANDLE worker_ = nullptr;    // the object's thread only
    HANDLE lingering_ = nullptr; // a worker left to end; at most one
    std::atomic<DWORD> workerThread_{0};
    std::atomic<int> deliveries_{0}; // changed on the object's thread, read by either
    AdaptiveWatch watch_;
    std::string holder_;
};

extern template class StreamConnection<morlenk::OutChannel>;
extern template class StreamConnection<morlenk::InChannel>;

using CaptureConnection = StreamConnection<morlenk::OutChannel>;
using InjectionConnection = StreamConnection<morlenk::InChannel>;
using CaptureSteps = ConnectionSteps<morlenk::OutChannel>;
using InjectionSteps = ConnectionSteps<morlenk::InChannel>;

} // namespace tolvane::streaming
