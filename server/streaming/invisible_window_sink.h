// Getting a streaming object's notifications from its worker thread to the
// host. The host lives in a single-threaded apartment and expects its events
// on the thread that made the object; each object therefore owns a hidden
// window of that thread, and the worker sends its messages there
// (SingleThreaded, the default) or, when the host accepts foreign-thread
// calls (every other mode value), calls the object's handler itself.
//
// Threads: the window, its class and the handler's window path belong to the
// thread that calls CreateHiddenWindow. The stream mode and the window handle
// are read by the worker at every delivery and may change meanwhile; a stale
// window handle never names another window (the platform's handles carry a
// generation), so a delivery to a window that is gone does nothing.
#pragma once

#include <platform/win32.h>
#include <tolvane/tolvane.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace tolvane::streaming {

// The type library's stream modes, as the public header declares them. The
// property keeps any value; only SingleThreaded selects the window.
using ::MultiThreaded;
using ::SingleThreaded;
using ::STREAM_MODE;

// The private messages of the hidden windows.
inline constexpr UINT WM_SINK_STREAM_START = WM_USER + 0x01; // the stream was opened
inline constexpr UINT WM_SINK_STREAM_DATA = WM_USER + 0x02;  // wParam address, lParam byte count
inline constexpr UINT WM_SINK_STREAM_END = WM_USER + 0x03;   // the stream was closed
inline constexpr UINT WM_SINK_PLAY_END = WM_USER + 0x05;     // injection: playing ended
inline constexpr UINT WM_SINK_DEBUG_TEXT = WM_USER + 0x06;   // wParam a text block
inline constexpr UINT WM_SINK_RECORD_END = WM_USER + 0x07;   // capture: a recording ended

// Texts are cut to this many characters.
inline constexpr size_t kMaxDebugText = 1023;

class InvisibleWindowSink {
public:
    InvisibleWindowSink() = default;
    // Destroys the window if it is still there and unregisters its class.
    virtual ~InvisibleWindowSink();
    InvisibleWindowSink(const InvisibleWindowSink&) = delete;
    InvisibleWindowSink& operator=(const InvisibleWindowSink&) = delete;

    // The object's handling of its messages, from the window (window set) or
    // called directly on the worker (window null). This one raises a routed
    // text (WM_SINK_DEBUG_TEXT) and passes everything else to the platform's
    // default window procedure; objects hand it what they do not handle.
    virtual LRESULT OnSinkMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // Registers the first free class of baseName + 0 ... 999 under the
    // program's module and makes the hidden window on the calling thread.
    // False when no class could be registered or no window made: the object
    // must then fail its construction, since a SingleThreaded host would
    // otherwise get its events on a foreign thread, or none at all.
    bool CreateHiddenWindow(const char* baseName);
    // Destroys the window (the object's release does it first, so that a
    // worker blocked in a delivery to it is answered at once); texts posted
    // to it and not yet handled are dropped.
    void DestroyHiddenWindow();

    HWND HiddenWindow() const { return window_.load(std::memory_order_acquire); }
    const std::string& ClassName() const { return className_; }

    int32_t StreamMode() const { return streamMode_.load(std::memory_order_relaxed); }
    void SetStreamMode(int32_t mode) { streamMode_.store(mode, std::memory_order_relaxed); }

    // From the worker: SingleThreaded sends the message to the window and
    // returns once the object's thread has handled it; any other mode calls
    // OnSinkMessage here and now. The mode is read anew for each delivery.
    void Deliver(UINT message, WPARAM wParam, LPARAM lParam);

    // Formats a text printf-style, cut to kMaxDebugText characters. With the
    // code WM_SINK_DEBUG_TEXT it is routed: posted to the window without
    // waiting (SingleThreaded) or handled at once (other modes), and the host
    // gets OnDebug(text, 0) either way. Any other code raises
    // OnDebug(text, code) at once on the calling thread.
    void RaiseDebug(int32_t code, const char* format, ...) __attribute__((format(printf, 3, 4)));

protected:
    // Raises OnDebug(text, refCode) to the host, on the calling thread.
    virtual void RaiseOnDebug(const char* text, int32_t refCode) = 0;

private:
    static LRESULT WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    std::atomic<HWND> window_{nullptr};
    std::string className_;
    std::atomic<int32_t> streamMode_{SingleThreaded};
};

} // namespace tolvane::streaming
