#include "streaming/invisible_window_sink.h"

#include <platform/trace.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tolvane::streaming {
namespace {

constexpr int kClassIndexes = 1000;

// A routed text travels as a heap block: made by the sender, freed by
// whoever handles it (or drops it).
WPARAM NewTextBlock(const char* text) {
    size_t size = strlen(text) + 1;
    char* block = new char[size];
    memcpy(block, text, size);
    return reinterpret_cast<WPARAM>(block);
}

std::unique_ptr<char[]> TakeTextBlock(WPARAM block) {
    return std::unique_ptr<char[]>(reinterpret_cast<char*>(block));
}

const char* SinkMessageName(UINT message) {
    switch (message) {
    case WM_SINK_STREAM_START:
        return "WM_SINK_STREAM_START";
    case WM_SINK_STREAM_DATA:
        return "WM_SINK_STREAM_DATA";
    case WM_SINK_STREAM_END:
        return "WM_SINK_STREAM_END";
    case WM_SINK_PLAY_END:
        return "WM_SINK_PLAY_END";
    case WM_SINK_DEBUG_TEXT:
        return "WM_SINK_DEBUG_TEXT";
    case WM_SINK_RECORD_END:
        return "WM_SINK_RECORD_END";
    default:
        return "another message";
    }
}

} // namespace

InvisibleWindowSink::~InvisibleWindowSink() {
    DestroyHiddenWindow();
    if (!className_.empty())
        UnregisterClassA(className_.c_str(), GetModuleHandleA(nullptr));
}

LRESULT InvisibleWindowSink::WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    // Null until the window's creation is over, and again once it is going.
    auto* sink = reinterpret_cast<InvisibleWindowSink*>(GetWindowLongPtrA(window, GWL_USERDATA));
    if (sink)
        sink->OnSinkMessage(window, message, wParam, lParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT InvisibleWindowSink::OnSinkMessage(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    if (message == WM_SINK_DEBUG_TEXT) {
        std::unique_ptr<char[]> text = TakeTextBlock(wParam);
        RaiseOnDebug(text.get(), 0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool InvisibleWindowSink::CreateHiddenWindow(const char* baseName) {
    if (HiddenWindow())
        return true;
    HINSTANCE program = GetModuleHandleA(nullptr);
    for (int index = 0; index < kClassIndexes && className_.empty(); ++index) {
        std::string name = baseName + std::to_string(index);
        WNDCLASSA windowClass{};
        windowClass.style = 0;
        windowClass.lpfnWndProc = WindowProcedure;
        windowClass.hInstance = program;
        windowClass.lpszClassName = name.c_str();
        if (RegisterClassA(&windowClass))
            className_ = std::move(name);
    }
    if (className_.empty())
        return false;
    HWND window = CreateWindowExA(0, className_.c_str(), "", WS_POPUP | WS_DISABLED, 0, 0, 0, 0,
                                  nullptr, nullptr, program, nullptr);
    if (!window)
        return false; // the class goes with the object
    SetWindowLongPtrA(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
    window_.store(window, std::memory_order_release);
    return true;
}

void InvisibleWindowSink::DestroyHiddenWindow() {
    HWND window = window_.exchange(nullptr, std::memory_order_acq_rel);
    if (!window)
        return;
    // From here on no message reaches this object, and a worker's send that
    // is still pending is answered without it.
    SetWindowLongPtrA(window, GWL_USERDATA, 0);
    MSG posted;
    while (PeekMessageA(&posted, window, WM_SINK_DEBUG_TEXT, WM_SINK_DEBUG_TEXT, PM_REMOVE))
        TakeTextBlock(posted.wParam);
    DestroyWindow(window);
}

void InvisibleWindowSink::Deliver(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SINK_STREAM_DATA)
        PLATFORM_TRACE(server, "%s: deliver %s: %ld bytes at %#lx (%s)", className_.c_str(),
                       SinkMessageName(message), long(lParam), static_cast<unsigned long>(wParam),
                       StreamMode() == SingleThreaded ? "sent" : "direct");
    else
        PLATFORM_TRACE(server, "%s: deliver %s (%s)", className_.c_str(), SinkMessageName(message),
                       StreamMode() == SingleThreaded ? "sent" : "direct");
    if (StreamMode() == SingleThreaded)
        SendMessageA(HiddenWindow(), message, wParam, lParam);
    else
        OnSinkMessage(nullptr, message, wParam, lParam);
}

void InvisibleWindowSink::RaiseDebug(int32_t code, const char* format, ...) {
    char text[kMaxDebugText + 1];
    va_list arguments;
    va_start(arguments, format);
    if (vsnprintf(text, sizeof text, format, arguments) < 0)
        text[0] = '\0';
    va_end(arguments);
    PLATFORM_TRACE(server, "%s: report %s(%d): %s", className_.c_str(),
                   code == int32_t(WM_SINK_DEBUG_TEXT) ? "routed " : "", int(code), text);
    if (code != int32_t(WM_SINK_DEBUG_TEXT)) {
        RaiseOnDebug(text, code);
        return;
    }
    WPARAM block = NewTextBlock(text);
    if (StreamMode() == SingleThreaded) {
        // No window (the object is being released): the text is not
        // delivered. A null window would post it to this thread instead.
        HWND window = HiddenWindow();
        if (!window || !PostMessageA(window, WM_SINK_DEBUG_TEXT, block, 0))
            TakeTextBlock(block);
    } else {
        OnSinkMessage(nullptr, WM_SINK_DEBUG_TEXT, block, 0);
    }
}

} // namespace tolvane::streaming
