#include "streaming/stream_connection.h"

#include "streaming/channel_claim.h"
#include "streaming/driver_link.h"
#include "streaming/wait_with_messages.h"

#include <platform/trace.h>

namespace tolvane::streaming {
namespace {

using morlenk::InChannel;
using morlenk::Load;
using morlenk::OutChannel;

constexpr int kDisconnectRounds = 100; // of 50 ms: about five seconds

template <class Channel> struct ChannelTraits;

template <> struct ChannelTraits<OutChannel> {
    static constexpr const char* kEvent = morlenk::kOutEventName;
    static constexpr const char* kMarker = morlenk::kOutHostName;
    static int Link(OutChannel** channel) { return LinkDriver(channel, nullptr); }
};

template <> struct ChannelTraits<InChannel> {
    static constexpr const char* kEvent = morlenk::kInEventName;
    static constexpr const char* kMarker = morlenk::kInHostName;
    static int Link(InChannel** channel) { return LinkDriver(nullptr, channel); }
};

const char* ResultName(ConnectResult result) {
    switch (result) {
    case ConnectResult::Connected:
        return "connected";
    case ConnectResult::AlreadyConnected:
        return "connected already";
    case ConnectResult::NoDriver:
        return "no driver library";
    case ConnectResult::ChannelTaken:
        return "the channel has a host already";
    case ConnectResult::NoEvent:
        return "no event";
    case ConnectResult::NoWorker:
        return "no worker thread";
    case ConnectResult::StillEnding:
        return "the last worker is still ending";
    }
    return "?";
}

const char* MessageName(int32_t message) {
    const char* name = platform::trace::WaveMessageName(uint32_t(message));
    return *name ? name : "no message";
}

} // namespace

template <class Channel>
ConnectResult StreamConnection<Channel>::Connect(ConnectionSteps<Channel>& steps, bool withWorker) {
    auto result = [this](ConnectResult value) {
        PLATFORM_TRACE(server, "%s: connect to %s = %s%s%s", name_, ChannelTraits<Channel>::kEvent,
                       ResultName(value), holder_.empty() ? "" : ": ", holder_.c_str());
        return value;
    };
    holder_.clear();
    if (lingering_ && (InsideDelivery() || !AwaitLingering(false)))
        return result(ConnectResult::StillEnding);
    if (event_.load(std::memory_order_acquire))
        return result(ConnectResult::AlreadyConnected);
    Channel* channel = channel_.load(std::memory_order_acquire);
    if (!channel) {
        // A library whose export hands back no channel is no link either.
        if (ChannelTraits<Channel>::Link(&channel) != 0 || !channel)
            return result(ConnectResult::NoDriver);
        channel_.store(channel, std::memory_order_release);
    }
    HANDLE marker = ClaimChannel(ChannelTraits<Channel>::kMarker, &holder_);
    if (!marker)
        return result(holder_.empty() ? ConnectResult::NoEvent : ConnectResult::ChannelTaken);
    steps.Arming(*channel);
    HANDLE event = ArmChannel(channel->header, ChannelTraits<Channel>::kEvent);
    if (!event) {
        CloseHandle(marker);
        return result(ConnectResult::NoEvent);
    }
    command_.store(WorkerCommand::None);
    steps_ = &steps;
    marker_ = marker;
    event_.store(event, std::memory_order_release);
    if (!withWorker)
        return result(ConnectResult::Connected);
    DWORD thread = 0;
    worker_ = CreateThread(nullptr, 0, WorkerMain, this, 0, &thread);
    if (!worker_) {
        // Nothing would ever serve the channel: the connect is undone.
        DisarmChannel(channel->header);
        CloseHandles();
        return result(ConnectResult::NoWorker);
    }
    workerThread_.store(thread);
    SetThreadPriority(worker_, THREAD_PRIORITY_ABOVE_NORMAL);
    return result(ConnectResult::Connected);
}

template <class Channel> void StreamConnection<Channel>::Run(ConnectionSteps<Channel>& steps) {
    HANDLE event = event_.load(std::memory_order_acquire);
    for (;;) {
        DWORD waited = watch_.Await(event, steps.IdleWait());
        if (waited == WAIT_TIMEOUT) {
            if (steps.Idle())
                continue;
            PLATFORM_TRACE(server, "%s: wake loop ends after a time-out", name_);
            return;
        }
        if (waited != WAIT_OBJECT_0) {
            PLATFORM_TRACE(server, "%s: wake loop ends: the wait failed (%#lx)", name_,
                           static_cast<unsigned long>(waited));
            return;
        }
        WorkerCommand command = command_.load();
        // Read once: a disconnect meanwhile does not move this wake-up.
        Channel* channel = channel_.load(std::memory_order_acquire);
        if (command == WorkerCommand::Quit || !channel) {
            PLATFORM_TRACE(server, "%s: wake-up: %s", name_,
                           channel ? "told to quit" : "no channel any more");
            return;
        }
        if (command != WorkerCommand::None) {
            PLATFORM_TRACE(server, "%s: wake-up: order %d", name_, int(command));
            if (command_.compare_exchange_strong(command, WorkerCommand::None))
                steps.Serve(command);
            continue;
        }
        const morlenk::StreamChannel& header = channel->header;
        PLATFORM_TRACE(server, "%s: wake-up: %s, writePos %d, readPos %d, unreadBytes %d", name_,
                       MessageName(Load(header.lastMessage)), int(Load(header.writePos)),
                       int(Load(header.readPos)), int(Load(header.unreadBytes)));
        if (!steps.Wake(*channel)) {
            PLATFORM_TRACE(server, "%s: wake loop ends: its step is done", name_);
            return;
        }
    }
}

template <class Channel> DWORD WINAPI StreamConnection<Channel>::WorkerMain(LPVOID self) {
    auto* connection = static_cast<StreamConnection*>(self);
    connection->workerThread_.store(GetCurrentThreadId()); // before any delivery
    connection->Run(*connection->steps_);
    connection->EndOfWorker();
    return 0;
}

template <class Channel> void StreamConnection<Channel>::EndOfWorker() {
    PLATFORM_TRACE(server, "%s: the worker ends", name_);
    CloseHandles();
}

template <class Channel> void StreamConnection<Channel>::CloseHandles() {
    // The marker first: once the event is cleared a new connect may take both.
    if (marker_)
        CloseHandle(marker_);
    marker_ = nullptr;
    if (HANDLE event = event_.exchange(nullptr, std::memory_order_acq_rel))
        CloseHandle(event);
}

template <class Channel> void StreamConnection<Channel>::Disconnect() {
    Channel* channel = channel_.load(std::memory_order_acquire);
    // Linked but never armed (a connect that failed): the channel may be
    // another host's, whose generation is not this host's to clear.
    if (!channel || (!worker_ && !event_.load(std::memory_order_acquire)))
        return;
    DisarmChannel(channel->header);
    command_.store(WorkerCommand::Quit); // before the signal, so the worker sees it
    Signal();
    if (worker_) {
        bool inside = InsideDelivery();
        if (!inside && WaitWithMessages(worker_, kDisconnectRounds) == 0) {
            CloseHandle(worker_);
            PLATFORM_TRACE(server, "%s: disconnect: the worker has ended", name_);
        } else {
            // It finds Quit at its next wake-up; the next connect or the
            // release waits for it, since it uses the object.
            lingering_ = worker_;
            PLATFORM_TRACE(server, "%s: disconnect: the worker is left to end (%s)", name_,
                           inside ? "inside one of its deliveries" : "still busy after 5 s");
        }
        worker_ = nullptr;
    } else if (event_.load(std::memory_order_acquire)) {
        CloseHandles(); // no worker (a caller ran the loop): nobody else closes them
        PLATFORM_TRACE(server, "%s: disconnect", name_);
    }
    channel_.store(nullptr, std::memory_order_release);
}

template <class Channel> void StreamConnection<Channel>::Close() {
    Disconnect();
    if (lingering_ && GetCurrentThreadId() != workerThread_.load())
        AwaitLingering(true);
}

template <class Channel> bool StreamConnection<Channel>::AwaitLingering(bool forever) {
    int waited;
    do
        waited = WaitWithMessages(lingering_, kDisconnectRounds);
    while (forever && waited == -2);
    if (waited == -1 && forever) {
        // A WM_QUIT is pending for the thread's own loop: the messages sent
        // to this thread are still handled, the posted ones left.
        while (WaitForSingleObject(lingering_, 50) == WAIT_TIMEOUT) {
            MSG message;
            PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
        }
        waited = 0;
    }
    if (waited != 0)
        return false;
    CloseHandle(lingering_);
    lingering_ = nullptr;
    return true;
}

template <class Channel> bool StreamConnection<Channel>::Connected() const {
    return event_.load(std::memory_order_acquire) && command_.load() != WorkerCommand::Quit;
}

template <class Channel> void StreamConnection<Channel>::Order(WorkerCommand command) {
    // A Quit stands: the worker told to quit is not kept alive by a later order.
    WorkerCommand pending = command_.load();
    while (pending != WorkerCommand::Quit && !command_.compare_exchange_weak(pending, command)) {
    }
    Signal();
}

template <class Channel> void StreamConnection<Channel>::Signal() {
    if (HANDLE event = event_.load(std::memory_order_acquire))
        SetEvent(event);
}

template <class Channel> bool StreamConnection<Channel>::InsideDelivery() const {
    return deliveries_ > 0 || GetCurrentThreadId() == workerThread_.load();
}

template class StreamConnection<OutChannel>;
template class StreamConnection<InChannel>;

} // namespace tolvane::streaming
