// Objects and their creation: CComObject (a class made creatable), its
// aggregated form CComAggObject, the cached class object, the creators, the
// class factory, CComCoClass, and error information.
//
// An object starts with no reference; creation asks it for the interface
// wanted, and an object that does not answer is destroyed again. Every live
// object keeps its module's lock count raised by one.
#pragma once

#include <atl/base.h>

#include <new>

namespace platform::atl {

template <class Base> class CComObject final : public Base {
public:
    typedef Base _BaseClass;

    explicit CComObject(void* = nullptr) { AtlModule().Lock(); }
    ~CComObject() {
        this->FinalRelease();
        AtlModule().Unlock();
    }

    ULONG AddRef() override { return this->InternalAddRef(); }
    ULONG Release() override {
        ULONG left = this->InternalRelease();
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        return this->_InternalQueryInterface(iid, ppv);
    }

    // A new object with no reference yet, after its FinalConstruct.
    static HRESULT CreateInstance(CComObject<Base>** pp);
};

// The object inside an aggregate: its IUnknown is the controlling object's.
template <class Base> class CComContainedObject final : public Base {
public:
    explicit CComContainedObject(void* outer) {
        this->m_pOuterUnknown = static_cast<IUnknown*>(outer);
    }
    ULONG AddRef() override { return this->OuterAddRef(); }
    ULONG Release() override { return this->OuterRelease(); }
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        return this->OuterQueryInterface(iid, ppv);
    }
};

// An aggregated object: this IUnknown is the non-delegating one that the
// controlling object holds; every other interface delegates to the outer.
template <class contained>
class CComAggObject final : public IUnknown,
                            public CComObjectRootEx<typename contained::_ThreadModel> {
public:
    explicit CComAggObject(void* outer) : m_contained(outer) { AtlModule().Lock(); }
    ~CComAggObject() {
        m_contained.FinalRelease();
        AtlModule().Unlock();
    }

    HRESULT FinalConstruct() { return m_contained.FinalConstruct(); }

    ULONG AddRef() override { return this->InternalAddRef(); }
    ULONG Release() override {
        ULONG left = this->InternalRelease();
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_contained._InternalQueryInterface(iid, ppv);
    }

    CComContainedObject<contained> m_contained;
};

// The class object kept in the object map: the map's own reference does not
// hold the module, every further one does (once, however many there are).
template <class Base> class CComObjectCached final : public Base {
public:
    explicit CComObjectCached(void* = nullptr) {}
    ~CComObjectCached() { this->FinalRelease(); }

    ULONG AddRef() override {
        ULONG count = this->InternalAddRef();
        if (count == 2)
            AtlModule().Lock();
        return count;
    }
    ULONG Release() override {
        ULONG left = this->InternalRelease();
        if (left == 0)
            delete this;
        else if (left == 1)
            AtlModule().Unlock();
        return left;
    }
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        return this->_InternalQueryInterface(iid, ppv);
    }
};

// Makes a T (CComObject<...> or CComAggObject<...>) and asks it for riid.
template <class T> class CComCreator {
public:
    static HRESULT CreateInstance(void* pv, REFIID riid, void** ppv) {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        T* object = nullptr;
        try {
            object = new T(pv);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        object->SetVoid(pv);
        object->InternalFinalConstructAddRef();
        HRESULT hr = object->FinalConstruct();
        object->InternalFinalConstructRelease();
        if (SUCCEEDED(hr))
            hr = object->QueryInterface(riid, ppv);
        if (FAILED(hr))
            delete object;
        return hr;
    }
};

// T1 without an outer object, T2 with one.
template <class T1, class T2> class CComCreator2 {
public:
    static HRESULT CreateInstance(void* pv, REFIID riid, void** ppv) {
        return pv ? T2::CreateInstance(pv, riid, ppv) : T1::CreateInstance(pv, riid, ppv);
    }
};

template <HRESULT hr> class CComFailCreator {
public:
    static HRESULT CreateInstance(void*, REFIID, void** ppv) {
        if (ppv)
            *ppv = nullptr;
        return hr;
    }
};

class CComClassFactory : public IClassFactory, public CComObjectRootEx<CComMultiThreadModel> {
public:
    BEGIN_COM_MAP(CComClassFactory)
    COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer && !IsEqualIID(riid, IID_IUnknown))
            return CLASS_E_NOAGGREGATION;
        return m_pfnCreateInstance(outer, riid, ppv);
    }
    HRESULT LockServer(BOOL fLock) override {
        if (fLock)
            AtlModule().Lock();
        else
            AtlModule().Unlock();
        return S_OK;
    }

    _ATL_CREATORFUNC* m_pfnCreateInstance = nullptr;
};

// Makes the class object of a class whose instances come from create.
template <class T> class CComClassFactoryCreator {
public:
    static HRESULT CreateInstance(_ATL_CREATORFUNC* create, REFIID riid, void** ppv) {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        T* factory = new (std::nothrow) T(nullptr);
        if (!factory)
            return E_OUTOFMEMORY;
        factory->m_pfnCreateInstance = create;
        HRESULT hr = factory->QueryInterface(riid, ppv);
        if (FAILED(hr))
            delete factory;
        return hr;
    }
};

template <class Base> HRESULT CComObject<Base>::CreateInstance(CComObject<Base>** pp) {
    if (!pp)
        return E_POINTER;
    *pp = nullptr;
    CComObject<Base>* object = nullptr;
    try {
        object = new CComObject<Base>();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    object->InternalFinalConstructAddRef();
    HRESULT hr = object->FinalConstruct();
    object->InternalFinalConstructRelease();
    if (FAILED(hr)) {
        delete object;
        return hr;
    }
    *pp = object;
    return S_OK;
}

// Sets the thread's error information; returns hr.
inline HRESULT AtlSetErrorInfo(REFGUID guid, LPCOLESTR source, LPCOLESTR description, HRESULT hr) {
    ICreateErrorInfo* create = nullptr;
    if (FAILED(CreateErrorInfo(&create)))
        return hr;
    create->SetGUID(guid);
    create->SetSource(const_cast<LPOLESTR>(source));
    create->SetDescription(const_cast<LPOLESTR>(description));
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
        SetErrorInfo(0, info);
        info->Release();
    }
    create->Release();
    return hr;
}

#define DECLARE_CLASSFACTORY()                                                                     \
    typedef ::platform::atl::CComClassFactoryCreator<                                              \
        ::platform::atl::CComObjectCached<::platform::atl::CComClassFactory>>                      \
        _ClassFactoryCreatorClass;
#define DECLARE_AGGREGATABLE(x)                                                                    \
    typedef ::platform::atl::CComCreator2<                                                         \
        ::platform::atl::CComCreator<::platform::atl::CComObject<x>>,                              \
        ::platform::atl::CComCreator<::platform::atl::CComAggObject<x>>>                           \
        _CreatorClass;
#define DECLARE_NOT_AGGREGATABLE(x)                                                                \
    typedef ::platform::atl::CComCreator2<                                                         \
        ::platform::atl::CComCreator<::platform::atl::CComObject<x>>,                              \
        ::platform::atl::CComFailCreator<CLASS_E_NOAGGREGATION>>                                   \
        _CreatorClass;

// The class's identity and how it is made: by its class factory, in its own
// right or aggregated.
template <class T, const CLSID* pclsid> class CComCoClass {
public:
    DECLARE_CLASSFACTORY()
    DECLARE_AGGREGATABLE(T)

    static const CLSID& GetObjectCLSID() { return *pclsid; }
};

// Which interface's failures carry error information.
template <const IID* piid> class ISupportErrorInfoImpl : public ISupportErrorInfo {
public:
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
        return IsEqualIID(riid, *piid) ? S_OK : S_FALSE;
    }
};

} // namespace platform::atl
