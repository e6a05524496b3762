// Connection points: the container an object offers its hosts, one point per
// event interface, and the guarded, growable list of the sinks connected to
// each.
//
// The sink list may change (Advise, Unadvise) on one thread while another
// raises an event: each slot is read under the list's lock and the sink is
// called with a reference of its own and without the lock, so a sink may
// unadvise itself, or another, inside its own call. A slot that is emptied
// keeps its place, so a walk started earlier skips it.
#pragma once

#include <atl/base.h>

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

namespace platform::atl {

class CComDynamicUnkArray {
public:
    CComDynamicUnkArray() = default;
    CComDynamicUnkArray(const CComDynamicUnkArray&) = delete;
    CComDynamicUnkArray& operator=(const CComDynamicUnkArray&) = delete;
    ~CComDynamicUnkArray() {
        for (CONNECTDATA& slot : slots_)
            if (slot.pUnk)
                slot.pUnk->Release();
    }

    // Takes over the caller's reference; the cookie is never 0. 0 when
    // memory runs out.
    DWORD Add(IUnknown* sink) {
        std::lock_guard lock(mutex_);
        DWORD cookie = next_++;
        if (next_ == 0)
            next_ = 1;
        for (CONNECTDATA& slot : slots_)
            if (!slot.pUnk) {
                slot = {sink, cookie};
                return cookie;
            }
        try {
            slots_.push_back({sink, cookie});
        } catch (const std::bad_alloc&) {
            return 0;
        }
        return cookie;
    }

    // The sink of the cookie, handed to the caller with its reference.
    IUnknown* Remove(DWORD cookie) {
        std::lock_guard lock(mutex_);
        for (CONNECTDATA& slot : slots_)
            if (slot.pUnk && slot.dwCookie == cookie) {
                IUnknown* sink = slot.pUnk;
                slot = {nullptr, 0};
                return sink;
            }
        return nullptr;
    }

    size_t GetSize() const {
        std::lock_guard lock(mutex_);
        return slots_.size();
    }

    // The sink in slot at with a reference for the caller, or null.
    IUnknown* GetAt(size_t at) const {
        std::lock_guard lock(mutex_);
        if (at >= slots_.size() || !slots_[at].pUnk)
            return nullptr;
        slots_[at].pUnk->AddRef();
        return slots_[at].pUnk;
    }

    // The connections as they are, each sink with a reference for the caller.
    std::vector<CONNECTDATA> Snapshot() const {
        std::lock_guard lock(mutex_);
        std::vector<CONNECTDATA> connections;
        for (const CONNECTDATA& slot : slots_)
            if (slot.pUnk) {
                slot.pUnk->AddRef();
                connections.push_back(slot);
            }
        return connections;
    }

private:
    mutable std::mutex mutex_;
    std::vector<CONNECTDATA> slots_;
    DWORD next_ = 1;
};

// An enumerator over a copy of items, each holding a reference.
template <class Interface, const IID* piid, class Item>
class CComEnumSnapshot final : public Interface {
public:
    explicit CComEnumSnapshot(std::vector<Item> items) : items_(std::move(items)) {}

    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, *piid)) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *ppv = static_cast<Interface*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1) + 1; }
    ULONG Release() override {
        ULONG left = refs_.fetch_sub(1) - 1;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT Next(ULONG count, Item* out, ULONG* fetched) override {
        if (!out || (count > 1 && !fetched))
            return E_POINTER;
        ULONG done = 0;
        for (; done < count && at_ < items_.size(); ++done, ++at_) {
            out[done] = items_[at_];
            Unknown(out[done])->AddRef();
        }
        if (fetched)
            *fetched = done;
        return done == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        size_t left = items_.size() - at_;
        at_ += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        at_ = 0;
        return S_OK;
    }
    HRESULT Clone(Interface** ppEnum) override {
        if (!ppEnum)
            return E_POINTER;
        *ppEnum = nullptr;
        std::vector<Item> copy = items_;
        for (Item& item : copy)
            Unknown(item)->AddRef();
        auto* clone = new (std::nothrow) CComEnumSnapshot(std::move(copy));
        if (!clone)
            return E_OUTOFMEMORY;
        clone->at_ = at_;
        *ppEnum = clone;
        return S_OK;
    }

private:
    ~CComEnumSnapshot() {
        for (Item& item : items_)
            Unknown(item)->Release();
    }
    static IUnknown* Unknown(const CONNECTDATA& item) { return item.pUnk; }
    static IUnknown* Unknown(IConnectionPoint* item) { return item; }

    std::atomic<ULONG> refs_{1};
    std::vector<Item> items_;
    size_t at_ = 0;
};

using CComEnumConnections = CComEnumSnapshot<IEnumConnections, &IID_IEnumConnections, CONNECTDATA>;
using CComEnumConnectionPoints =
    CComEnumSnapshot<IEnumConnectionPoints, &IID_IEnumConnectionPoints, IConnectionPoint*>;

// Where the connection point for one event interface is found in an object.
template <const IID* piid> struct ConnectionPointLocator { IConnectionPoint* point = nullptr; };

// One connection point of T, for the event interface *piid. Its IUnknown
// references are the object's own.
template <class T, const IID* piid, class CDV = CComDynamicUnkArray>
class IConnectionPointImpl : public ConnectionPointLocator<piid> {
public:
    IConnectionPointImpl() { this->point = &m_point; }
    IConnectionPointImpl(const IConnectionPointImpl&) = delete;
    IConnectionPointImpl& operator=(const IConnectionPointImpl&) = delete;

    // Calls Invoke of every sink connected when the call began, skipping
    // those unadvised meanwhile; each holds a reference during its call.
    // args are in DISPPARAMS order (the last argument first). Failures of
    // sinks are not the caller's concern.
    void InvokeSinks(DISPID id, VARIANT* args, UINT count) {
        for (size_t at = 0, end = m_vec.GetSize(); at < end; ++at) {
            IUnknown* sink = m_vec.GetAt(at);
            if (!sink)
                continue;
            DISPPARAMS params{args, nullptr, count, 0};
            VARIANT result{};
            static_cast<IDispatch*>(sink)->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT,
                                                  DISPATCH_METHOD, &params, &result, nullptr,
                                                  nullptr);
            VariantClear(&result);
            sink->Release();
        }
    }

    CDV m_vec;

private:
    class Point final : public IConnectionPoint {
    public:
        explicit Point(IConnectionPointImpl* owner) : owner_(owner) {}

        HRESULT QueryInterface(REFIID iid, void** ppv) override {
            if (!ppv)
                return E_POINTER;
            if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IConnectionPoint)) {
                *ppv = nullptr;
                return E_NOINTERFACE;
            }
            AddRef();
            *ppv = static_cast<IConnectionPoint*>(this);
            return S_OK;
        }
        ULONG AddRef() override { return Object()->AddRef(); }
        ULONG Release() override { return Object()->Release(); }

        HRESULT GetConnectionInterface(IID* pIID) override {
            if (!pIID)
                return E_POINTER;
            *pIID = *piid;
            return S_OK;
        }
        HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override {
            if (!ppCPC)
                return E_POINTER;
            return Object()->QueryInterface(IID_IConnectionPointContainer,
                                            reinterpret_cast<void**>(ppCPC));
        }
        HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override {
            if (!pdwCookie)
                return E_POINTER;
            *pdwCookie = 0;
            if (!pUnkSink)
                return E_POINTER;
            IUnknown* sink = nullptr;
            if (FAILED(pUnkSink->QueryInterface(*piid, reinterpret_cast<void**>(&sink))) || !sink)
                return CONNECT_E_CANNOTCONNECT;
            DWORD cookie = owner_->m_vec.Add(sink);
            if (!cookie) {
                sink->Release();
                return E_OUTOFMEMORY;
            }
            *pdwCookie = cookie;
            return S_OK;
        }
        HRESULT Unadvise(DWORD dwCookie) override {
            IUnknown* sink = owner_->m_vec.Remove(dwCookie);
            if (!sink)
                return CONNECT_E_NOCONNECTION;
            sink->Release();
            return S_OK;
        }
        HRESULT EnumConnections(IEnumConnections** ppEnum) override {
            if (!ppEnum)
                return E_POINTER;
            *ppEnum = nullptr;
            try {
                *ppEnum = new CComEnumConnections(owner_->m_vec.Snapshot());
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
            return S_OK;
        }

    private:
        T* Object() { return static_cast<T*>(owner_); }
        IConnectionPointImpl* owner_;
    };

    Point m_point{this};
};

struct _ATL_CONNMAP_ENTRY {
    const IID* piid; // null ends the map
    IConnectionPoint* (*point)(void* object);
};

template <class T> class IConnectionPointContainerImpl : public IConnectionPointContainer {
public:
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override {
        if (!ppEnum)
            return E_POINTER;
        *ppEnum = nullptr;
        try {
            std::vector<IConnectionPoint*> points;
            for (const _ATL_CONNMAP_ENTRY* entry = T::GetConnMap(); entry->piid; ++entry) {
                IConnectionPoint* point = entry->point(static_cast<T*>(this));
                point->AddRef();
                points.push_back(point);
            }
            *ppEnum = new CComEnumConnectionPoints(std::move(points));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override {
        if (!ppCP)
            return E_POINTER;
        *ppCP = nullptr;
        for (const _ATL_CONNMAP_ENTRY* entry = T::GetConnMap(); entry->piid; ++entry)
            if (IsEqualIID(*entry->piid, riid)) {
                IConnectionPoint* point = entry->point(static_cast<T*>(this));
                point->AddRef();
                *ppCP = point;
                return S_OK;
            }
        return CONNECT_E_NOCONNECTION;
    }
};

} // namespace platform::atl

#define BEGIN_CONNECTION_POINT_MAP(x)                                                              \
    typedef x _CPMapClass;                                                                         \
    static const ::platform::atl::_ATL_CONNMAP_ENTRY* GetConnMap() {                               \
        static const ::platform::atl::_ATL_CONNMAP_ENTRY entries[] = {
#define CONNECTION_POINT_ENTRY(iid)                                                                \
    {&iid, [](void* p) -> IConnectionPoint* {                                                      \
         return static_cast<::platform::atl::ConnectionPointLocator<&iid>*>(                       \
                    static_cast<_CPMapClass*>(p))                                                  \
             ->point;                                                                              \
     }},
#define END_CONNECTION_POINT_MAP()                                                                 \
    { nullptr, nullptr }                                                                           \
    }                                                                                              \
    ;                                                                                              \
    return entries;                                                                                \
    }
