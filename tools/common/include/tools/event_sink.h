// A host's side of an object's events: a sink's COM plumbing and its
// connection to the object's connection point. The host program and the test
// hosts share it.
#pragma once

#include <platform/win32.h>

#include <atomic>

namespace tools {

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

} // namespace tools
