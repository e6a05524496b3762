// What a test host of the automation server's objects needs around their
// events, whether it is a test fixture, a host process of a scenario or a
// benchmark: an event sink's COM plumbing, the connection to an object's
// connection point, the pumping of the thread's messages (a SingleThreaded
// object raises its events from them), and the thread's error information.
#pragma once

#include <platform/win32.h>
#include <tools/event_sink.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

namespace test_support {

using tools::Advise;
using tools::EventSink;
using tools::FindConnectionPoint;
using tools::Unadvise;

// Makes an object of clsid as a host does (CoCreateInstance) and connects
// sink to its events; the interface iid, or null when either step failed
// (the object is let go then).
template <class Interface>
Interface* CreateAdvised(REFCLSID clsid, REFIID iid, REFIID events, IUnknown* sink, DWORD* cookie,
                         HRESULT* status = nullptr) {
    Interface* object = nullptr;
    HRESULT result =
        CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, reinterpret_cast<void**>(&object));
    if (SUCCEEDED(result)) {
        result = Advise(object, events, sink, cookie);
        if (FAILED(result)) {
            object->Release();
            object = nullptr;
        }
    }
    if (status)
        *status = result;
    return object;
}

// Dispatches the thread's messages that are there now.
inline void DispatchPosted() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Handles the thread's messages until done() holds; false after the time (a
// generous bound: only a fault takes that long).
inline bool PumpUntil(const std::function<bool()>& done, int milliseconds = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        DispatchPosted();
        if (std::chrono::steady_clock::now() > end)
            return false;
        Sleep(1);
    }
    return true;
}

// A COM string as UTF-8 (empty for null).
inline std::string Text(const OLECHAR* text) {
    if (!text)
        return "";
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return "";
    std::string narrow(size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), length, nullptr, nullptr);
    narrow.resize(size_t(length - 1));
    return narrow;
}

// The thread's error information, taken (as GetErrorInfo takes it).
struct ErrorInfoText {
    bool present = false;
    std::string description;
    std::string source;
};

inline ErrorInfoText TakeErrorInfo() {
    ErrorInfoText result;
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return result;
    result.present = true;
    BSTR text = nullptr, source = nullptr;
    info->GetDescription(&text);
    info->GetSource(&source);
    result.description = Text(text);
    result.source = Text(source);
    SysFreeString(text);
    SysFreeString(source);
    info->Release();
    return result;
}

} // namespace test_support
