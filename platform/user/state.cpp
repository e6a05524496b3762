#include "user/state.h"

#include <platform/kernel.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_map>

namespace platform::user {
namespace {

// Window handles are (generation + 1) << 16 | slot: never null, never one of
// the special values (1, 0xFFFF, the negative ones), and a stale handle of a
// reused slot no longer matches. Freed slots are reused oldest first, so a
// slot's generation turns over as late as possible.
constexpr uint32_t kSlots = 0xFFFF;
constexpr uint32_t kGenerations = 0x7FFF;

class WindowTable {
public:
    struct Slot {
        uint32_t generation = 0;
        std::shared_ptr<Window> window;
    };

    HWND Insert(std::shared_ptr<Window> window) {
        uint32_t index;
        if (!free_.empty()) {
            index = free_.front();
            free_.pop_front();
        } else if (slots_.size() < kSlots) {
            index = uint32_t(slots_.size());
            slots_.emplace_back();
        } else {
            return nullptr;
        }
        Slot& slot = slots_[index];
        HWND handle = reinterpret_cast<HWND>((uintptr_t(slot.generation) + 1) << 16 | index);
        window->handle = handle;
        slot.window = std::move(window);
        return handle;
    }

    Slot* Find(HWND handle) {
        uintptr_t value = reinterpret_cast<uintptr_t>(handle);
        uintptr_t generation = value >> 16;
        uintptr_t index = value & 0xFFFF;
        if (generation == 0 || generation > kGenerations || index >= slots_.size())
            return nullptr;
        Slot& slot = slots_[index];
        if (!slot.window || slot.generation + 1 != generation)
            return nullptr;
        return &slot;
    }

    std::shared_ptr<Window> Remove(HWND handle) {
        Slot* slot = Find(handle);
        if (!slot)
            return nullptr;
        std::shared_ptr<Window> window = std::move(slot->window);
        slot->generation = (slot->generation + 1) % kGenerations;
        free_.push_back(uint32_t(slot - slots_.data()));
        return window;
    }

    std::vector<HWND> OwnedBy(const Queue* queue) const {
        std::vector<HWND> owned;
        for (const Slot& slot : slots_)
            if (slot.window && slot.window->owner.get() == queue)
                owned.push_back(slot.window->handle);
        return owned;
    }

private:
    std::vector<Slot> slots_;
    std::deque<uint32_t> free_;
};

struct Globals {
    std::mutex lock;
    WindowTable windows;
    std::unordered_map<DWORD, std::shared_ptr<Queue>> queues; // threads with a queue
};

Globals& G() {
    static Globals* globals = new Globals; // outlives every thread's exit and static destructor
    return *globals;
}

void Answer(SentMessage& sent, LRESULT result) {
    sent.result = result;
    sent.done = true;
    sent.sender->Notify();
}

// A thread that ends takes its windows with it, and whoever still waits for it
// to handle a message gets 0.
void ThreadEnded(const std::shared_ptr<Queue>& queue) {
    std::vector<std::shared_ptr<Window>> gone; // released after the lock
    std::lock_guard lock(Lock());
    queue->alive = false;
    for (HWND handle : G().windows.OwnedBy(queue.get()))
        gone.push_back(DetachWindow(handle));
    for (auto& sent : queue->incoming)
        Answer(*sent, 0);
    queue->incoming.clear();
    queue->posted.clear();
    auto found = G().queues.find(queue->threadId);
    if (found != G().queues.end() && found->second == queue)
        G().queues.erase(found);
}

struct QueueHolder {
    std::shared_ptr<Queue> queue;
    ~QueueHolder() {
        if (queue)
            ThreadEnded(queue);
    }
};

thread_local QueueHolder t_queue;

} // namespace

Queue::Queue(DWORD id) : threadId(id), wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Queue::~Queue() {
    if (wake >= 0)
        close(wake);
}

void Queue::Notify() {
    uint64_t one = 1;
    if (wake >= 0 && write(wake, &one, sizeof one) < 0) {
        // Only a counter at its limit refuses, and then a wake-up is pending anyway.
    }
}

void Queue::Drain() {
    uint64_t count;
    if (wake >= 0 && read(wake, &count, sizeof count) < 0) {
        // Nothing was pending.
    }
}

bool Queue::Wait(int extra) {
    pollfd fds[2] = {{wake, POLLIN, 0}, {extra, POLLIN, 0}};
    nfds_t count = extra >= 0 ? 2 : 1;
    // Without an eventfd (descriptors exhausted) the owner looks again now and then.
    int timeout = wake >= 0 ? -1 : 10;
    int ready;
    do
        ready = poll(fds, count, timeout);
    while (ready < 0 && errno == EINTR);
    return ready > 0 && count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR));
}

std::mutex& Lock() {
    return G().lock;
}

HWND InsertWindow(std::shared_ptr<Window> window) {
    return G().windows.Insert(std::move(window));
}

Window* LookupWindow(HWND handle) {
    WindowTable::Slot* slot = G().windows.Find(handle);
    return slot ? slot->window.get() : nullptr;
}

std::shared_ptr<Window> ShareWindow(HWND handle) {
    WindowTable::Slot* slot = G().windows.Find(handle);
    return slot ? slot->window : nullptr;
}

std::shared_ptr<Window> DetachWindow(HWND handle) {
    std::shared_ptr<Window> window = G().windows.Remove(handle);
    if (!window)
        return nullptr;
    if (Window* parent = LookupWindow(window->parent))
        std::erase(parent->children, handle);
    window->windowClass->windows--;
    Queue& queue = *window->owner;
    std::erase_if(queue.posted, [&](const MSG& message) { return message.hwnd == handle; });
    std::erase_if(queue.incoming, [&](const std::shared_ptr<SentMessage>& sent) {
        if (sent->hwnd != handle)
            return false;
        Answer(*sent, 0);
        return true;
    });
    if (queue.active == handle)
        queue.active = nullptr;
    return window;
}

const std::shared_ptr<Queue>& CurrentQueue() {
    if (!t_queue.queue) {
        auto queue = std::make_shared<Queue>(GetCurrentThreadId());
        std::lock_guard lock(Lock());
        G().queues[queue->threadId] = queue;
        t_queue.queue = std::move(queue);
    }
    return t_queue.queue;
}

std::shared_ptr<Queue> QueueOfThread(DWORD threadId) {
    auto found = G().queues.find(threadId);
    return found == G().queues.end() ? nullptr : found->second;
}

} // namespace platform::user
