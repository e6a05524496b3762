// What a test host of the automation server's objects needs around their
// events, whether it is a test fixture, a host process of a scenario or a
// benchmark: an event sink's COM plumbing, the connection to an object's
// connection point, the pumping of the thread's messages (a SingleThreaded
// object raises its events from them), and the thread's error information.
#pragma once

#include <platform/win32.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

namespace test_support {

// An event sink: answers IUnknown, IDispatch and its event interface (when
// given one), counts its references (it lives on its owner's stack or in a member, so the
// count only shows a leaked or doubled reference) and leaves Invoke to the
// host. Its methods may be called from the object's worker thread.
class EventSink : public IDispatch {
public:
    explicit EventSink(const IID* events) : events_(events) {}
    virtual ~EventSink() = default;
    EventSink(const EventSink&) = delete;
    EventSink& operator=(const EventSink&) = delete;

    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
            (events_ && IsEqualIID(iid, *events_))) {
            AddRef();
            *ppv = static_cast<IDispatch*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ULONG(++refs_); }
    ULONG Release() override { return ULONG(--refs_); }
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

    long References() const { return refs_; }

private:
    const IID* events_;
    std::atomic<long> refs_{1};
};

// The connection point of `events` on object: a new reference, or null.
inline IConnectionPoint* FindConnectionPoint(IUnknown* object, REFIID events) {
    IConnectionPointContainer* container = nullptr;
    if (FAILED(object->QueryInterface(IID_IConnectionPointContainer,
                                      reinterpret_cast<void**>(&container))))
        return nullptr;
    IConnectionPoint* point = nullptr;
    container->FindConnectionPoint(events, &point);
    container->Release();
    return point;
}

// Connects sink to the object's events.
inline HRESULT Advise(IUnknown* object, REFIID events, IUnknown* sink, DWORD* cookie) {
    IConnectionPoint* point = FindConnectionPoint(object, events);
    if (!point)
        return E_NOINTERFACE;
    HRESULT result = point->Advise(sink, cookie);
    point->Release();
    return result;
}

inline void Unadvise(IUnknown* object, REFIID events, DWORD cookie) {
    if (IConnectionPoint* point = FindConnectionPoint(object, events)) {
        point->Unadvise(cookie);
        point->Release();
    }
}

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
