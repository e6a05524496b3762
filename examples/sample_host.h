// What the sample hosts share: a sink for an object's events, the creation of
// an object, the message loop, failures in words and a BSTR made from a
// command-line text. Copy it along with a sample.
#pragma once

#include <platform/win32.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The command line: -h or --help anywhere prints the help and ends with 0; a
// command line that does not fit prints it to standard error and ends with 2.
inline void CheckUsage(int argc, char** argv, bool fits, const char* help) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(help, stdout);
            std::exit(0);
        }
    }
    if (!fits) {
        std::fputs(help, stderr);
        std::exit(2);
    }
}

// A BSTR from text in the system code page (UTF-8); the caller frees it.
inline BSTR Bstr(const char* text) {
    int count = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::u16string wide(size_t(count > 0 ? count : 1), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), count);
    return SysAllocString(wide.c_str());
}

// Text in the system code page from a BSTR or a wide literal.
inline std::string Narrow(const OLECHAR* text) {
    int count = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(size_t(count > 0 ? count : 1), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, narrow.data(), count, nullptr, nullptr);
    narrow.resize(narrow.size() - 1);
    return narrow;
}

// Prints "program: what: why" to standard error; why is the description the
// failed member left as error information, else the status.
inline void Report(const char* program, const char* what, HRESULT status) {
    std::string why;
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        BSTR description = nullptr;
        if (SUCCEEDED(info->GetDescription(&description)) && description)
            why = Narrow(description);
        SysFreeString(description);
        info->Release();
    }
    if (why.empty()) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", unsigned(status));
        why = code;
    }
    std::fprintf(stderr, "%s: %s: %s\n", program, what, why.c_str());
}

// Creates an object of the server in this thread's apartment; null after a
// report when it cannot.
template <class Interface>
Interface* CreateObject(const CLSID& clsid, const IID& iid, const char* program) {
    Interface* object = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid,
                                  reinterpret_cast<void**>(&object));
    if (hr == REGDB_E_CLASSNOTREG)
        std::fprintf(stderr,
                     "%s: the server is not registered in this platform root "
                     "(regserver Tolvane.dll)\n",
                     program);
    else if (FAILED(hr))
        Report(program, "cannot create the object", hr);
    return SUCCEEDED(hr) ? object : nullptr;
}

// Tells whoever waits (a person, or scripts/check-sdk) that the host is
// connected and ready for a stream.
inline void Waiting(const char* what) {
    std::printf("waiting for %s\n", what);
    std::fflush(stdout);
}

// Dispatches this thread's window messages until a handler calls
// PostQuitMessage. A SingleThreaded object delivers its events through them,
// so they run here, inside DispatchMessageA.
inline void RunMessageLoop() {
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Connects object to the driver and serves its streams through this thread's
// message loop until a handler calls PostQuitMessage, then disconnects.
// False after a report when it cannot connect.
template <class Object>
bool ConnectAndServe(Object* object, const char* program, const char* waitingFor) {
    HRESULT hr = object->put_Connected(VARIANT_TRUE);
    if (FAILED(hr)) {
        Report(program, "cannot connect", hr);
        return false;
    }
    Waiting(waitingFor);
    RunMessageLoop();
    object->put_Connected(VARIANT_FALSE);
    return true;
}

// The host's side of an object's events: answers IUnknown, IDispatch and one
// event interface, and connects to the object's connection point. A sample
// derives from it and writes Invoke, where each event arrives by its DISPID
// with its arguments last first.

class EventSink : public IDispatch {
public:
    explicit EventSink(const IID& events) : events_(events) {}
    virtual ~EventSink() = default;

    // Connects to the events of object; false if it has none of this kind.
    bool Advise(IUnknown* object) {
        IConnectionPointContainer* container = nullptr;
        if (FAILED(object->QueryInterface(IID_IConnectionPointContainer,
                                          reinterpret_cast<void**>(&container))))
            return false;
        container->FindConnectionPoint(events_, &point_);
        container->Release();
        return point_ && SUCCEEDED(point_->Advise(this, &cookie_));
    }
    void Unadvise() {
        if (point_) {
            point_->Unadvise(cookie_);
            point_->Release();
            point_ = nullptr;
        }
    }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
            IsEqualIID(iid, events_)) {
            AddRef();
            *object = static_cast<IDispatch*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The sink lives on the host's stack; the count only guards against misuse.
    ULONG AddRef() override { return ULONG(++references_); }
    ULONG Release() override { return ULONG(--references_); }
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

    // An address argument: VT_I8 in a 64-bit process, VT_I4 in a 32-bit one.
    static void* Address(const VARIANT& value) {
        return reinterpret_cast<void*>(value.vt == VT_I8 ? LONG_PTR(value.llVal)
                                                         : LONG_PTR(value.lVal));
    }

private:
    IID events_;
    IConnectionPoint* point_ = nullptr;
    DWORD cookie_ = 0;
    std::atomic<long> references_{1};
};
