// How a wave tool learns that the device handed buffers back: the callback
// kind of --callback (null, function, event, thread, window).
#pragma once

#include <platform/win32.h>

#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace tools {

class Notifier {
public:
    enum class Kind { Null, Function, Event, Thread, Window };

    static std::optional<Kind> ParseKind(const std::string& text);

    Notifier() = default;
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // Makes what the kind needs (an event, a window); false with *error set
    // when this platform cannot offer it.
    bool Setup(Kind kind, std::string* error);

    // The open's flags, callback and instance for the kind.
    DWORD OpenFlags() const;
    DWORD_PTR Callback() const;
    DWORD_PTR Instance() const { return reinterpret_cast<DWORD_PTR>(this); }

    // Whether the notifications name the buffer that came back (function,
    // thread, window); with the others the tool looks at the buffers' flags.
    bool NamesBuffers() const;

    // Returns once a notification may have come (with no callback, after a
    // short while): the buffer it hands back, when it names one.
    WAVEHDR* Wait();

private:
    static void FunctionCallback(HDRVR, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR);

    Kind kind_ = Kind::Null;
    HANDLE event_ = nullptr; // Function and Event
    void* window_ = nullptr; // Window: the HWND
    // Function: buffers handed back on the driver's thread, taken on the tool's.
    std::mutex mutex_;
    std::deque<WAVEHDR*> done_;
};

} // namespace tools
