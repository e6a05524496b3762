/*
 * Gives the wave device's several ways of telling that a buffer is finished one blocking call,
 * Wait. Setup makes the event, message queue or window of the chosen kind and has to run before
 * the device is opened, because the open takes what OpenFlags and Callback answer from it. With
 * the function kind the device's callback puts headers in a queue under a mutex, and Wait takes
 * them out in the same order. The other kinds rest on the event itself, on posted messages or on a
 * short sleep.
 */
#include "tools/notifier.h"

#include <platform/winuser.h>

namespace tools {
namespace {

// Of the messages a device sends, these two carry a WAVEHDR; those for open and close do not.
bool IsHandBack(UINT message) {
    return message == WOM_DONE || message == WIM_DATA;
}

// HWND_MESSAGE: the parent of a window that only receives messages.
const HWND kMessageOnly = reinterpret_cast<HWND>(LONG_PTR(-3));

} // namespace

std::optional<Notifier::Kind> Notifier::ParseKind(const std::string& text) {
    const struct {
        const char* name;
        Kind kind;
    } kinds[] = {{"null", Kind::Null},
                 {"function", Kind::Function},
                 {"event", Kind::Event},
                 {"thread", Kind::Thread},
                 {"window", Kind::Window}};
    for (const auto& k : kinds)
        if (text == k.name)
            return k.kind;
    return std::nullopt;
}

// The device has to be closed before this runs, as it still holds the event, the window or the
// pointer to this object. A window can be destroyed only by the thread that made it.
Notifier::~Notifier() {
    if (event_)
        CloseHandle(event_);
    if (window_)
        DestroyWindow(static_cast<HWND>(window_));
}

bool Notifier::Setup(Kind kind, std::string* error) {
    kind_ = kind;
    switch (kind) {
    case Kind::Null:
        return true;
    case Kind::Function:
    case Kind::Event:
        // Auto-reset and unsignalled: a signal that comes before Wait is kept, but several of them
        // merge into one.
        event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        return event_ != nullptr;
    case Kind::Thread:
    case Kind::Window:
        break;
    }
    MSG msg{};
    // Posting to a thread without a message queue fails, so the queue has to exist before the
    // device can send its first message.
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE); // this thread's queue, made now
    if (kind == Kind::Thread)
        return true;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "WaveToolNotifications";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, kMessageOnly,
                                  nullptr, nullptr, nullptr);
    if (!window) // a window layer without message-only windows: a hidden one does as well
        window = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, nullptr, nullptr,
                                 nullptr, nullptr);
    window_ = window;
    if (!window)
        *error = "--callback window: the platform would not make a window (error " +
                 std::to_string(GetLastError()) + ")";
    return window != nullptr;
}

DWORD Notifier::OpenFlags() const {
    switch (kind_) {
    case Kind::Function:
        return CALLBACK_FUNCTION;
    case Kind::Event:
        return CALLBACK_EVENT;
    case Kind::Thread:
        return CALLBACK_THREAD;
    case Kind::Window:
        return CALLBACK_WINDOW;
    default:
        return CALLBACK_NULL;
    }
}

// The thread kind names the calling thread, so Setup, the device's open and Wait belong on one
// thread.
DWORD_PTR Notifier::Callback() const {
    switch (kind_) {
    case Kind::Function:
        return reinterpret_cast<DWORD_PTR>(&FunctionCallback);
    case Kind::Event:
        return reinterpret_cast<DWORD_PTR>(event_);
    case Kind::Thread:
        return GetCurrentThreadId();
    case Kind::Window:
        return reinterpret_cast<DWORD_PTR>(window_);
    default:
        return 0;
    }
}

// For the other kinds Wait returns nullptr, and the caller has to look through its buffers itself.
bool Notifier::NamesBuffers() const {
    return kind_ == Kind::Function || kind_ == Kind::Thread || kind_ == Kind::Window;
}

void Notifier::FunctionCallback(HDRVR, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
    auto* self = reinterpret_cast<Notifier*>(instance);
    if (IsHandBack(message)) {
        std::lock_guard lock(self->mutex_);
        self->done_.push_back(reinterpret_cast<WAVEHDR*>(p1));
    }
    // Signalled after the push: the other way round, Wait could use up the signal, find the queue
    // empty and sleep on with a header waiting.
    SetEvent(self->event_);
}

WAVEHDR* Notifier::Wait() {
    switch (kind_) {
    case Kind::Function:
        for (;;) {
            {
                // The queue is looked at before sleeping because signals merge. After two quick
                // callbacks the first two calls return the two headers without waiting; a third
                // wakes once on the leftover signal, finds nothing and sleeps again.
                std::lock_guard lock(mutex_);
                if (!done_.empty()) {
                    WAVEHDR* header = done_.front();
                    done_.pop_front();
                    return header;
                }
            }
            WaitForSingleObject(event_, INFINITE);
        }
    case Kind::Event:
        WaitForSingleObject(event_, INFINITE);
        return nullptr;
    case Kind::Thread:
    case Kind::Window: {
        MSG msg{};
        // For the thread kind window_ is null, which takes messages of the whole thread. One that
        // hands back no buffer gives nullptr, so callers must expect that.
        GetMessageA(&msg, static_cast<HWND>(window_), 0, 0);
        return IsHandBack(msg.message) ? reinterpret_cast<WAVEHDR*>(msg.lParam) : nullptr;
    }
    case Kind::Null:
        Sleep(10); // nothing tells: look again a little later
        return nullptr;
    }
    return nullptr;
}

} // namespace tools
