// Object roots and thread models, interface maps, and the module: the
// per-server state (object map, lock count, instance handle, LIBID) that
// DllGetClassObject, DllCanUnloadNow and registration work on.
//
// Every shared object or program that includes this header has a module of
// its own (AtlModule()), since the platform's modules bind their own
// symbols first.
#pragma once

#include <platform/registrar.h>
#include <platform/win32.h>

#include <mutex>
#include <string>
#include <vector>

namespace platform::atl {

// ---- thread models ----
class CComFakeCriticalSection {
public:
    // Empty, so that code written against a thread model can call Lock without knowing which model
    // it has.
    void Lock() {}
    void Unlock() {}
};

// The mutex is not recursive: a thread that already holds it must not call Lock again.
class CComAutoCriticalSection {
public:
    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }

private:
    std::mutex mutex_;
};

// Reference counts without interlocked operations, for objects used from one
// apartment's thread.
class CComSingleThreadModel {
public:
    // Returns the new count, as AddRef and Release must report it.
    static ULONG Increment(LONG* p) { return ULONG(++*p); }
    static ULONG Decrement(LONG* p) { return ULONG(--*p); }
    typedef CComFakeCriticalSection AutoCriticalSection;
};

// The count and the critical section are chosen together by this one type, so an object with
// interlocked counts also gets a real lock.
class CComMultiThreadModel {
public:
    static ULONG Increment(LONG* p) { return ULONG(InterlockedIncrement(p)); }
    static ULONG Decrement(LONG* p) { return ULONG(InterlockedDecrement(p)); }
    typedef CComAutoCriticalSection AutoCriticalSection;
};

// ---- interface maps ----
struct _ATL_INTMAP_ENTRY {
    const IID* piid; // null ends the map
    // The object must be passed as a pointer to the class that holds the map. The entry casts it
    // back from void*, and a pointer to one of its bases could give a wrong address.
    IUnknown* (*cast)(void* object);
};

// QueryInterface over a map: IUnknown is the first entry's interface.
inline HRESULT QueryFromMap(void* object, const _ATL_INTMAP_ENTRY* entries, REFIID iid,
                            void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    IUnknown* found = nullptr;
    // Answering from one fixed entry gives the same pointer every time, which COM relies on to
    // tell whether two interfaces belong to one object. The map therefore needs at least one entry
    // before its null end.
    if (IsEqualIID(iid, IID_IUnknown))
        found = entries[0].cast(object);
    // The first matching entry wins, and the loop is skipped when IUnknown was already answered.
    for (const _ATL_INTMAP_ENTRY* entry = entries; !found && entry->piid; ++entry)
        if (IsEqualIID(*entry->piid, iid))
            found = entry->cast(object);
    if (!found)
        return E_NOINTERFACE;
    // The reference is taken through the interface handed out and belongs to the caller. On the
    // failure path above, *ppv stays null.
    found->AddRef();
    *ppv = found;
    return S_OK;
}

// ---- object root ----
template <class ThreadModel> class CComObjectRootEx {
public:
    typedef ThreadModel _ThreadModel;

    // These two change the count and nothing else; destroying the object at zero is left to the
    // caller.
    ULONG InternalAddRef() { return ThreadModel::Increment(&m_dwRef); }
    ULONG InternalRelease() { return ThreadModel::Decrement(&m_dwRef); }
    // The Outer calls forward to the controlling object and need m_pOuterUnknown to be set, since
    // they do not test it.
    ULONG OuterAddRef() { return m_pOuterUnknown->AddRef(); }
    ULONG OuterRelease() { return m_pOuterUnknown->Release(); }
    HRESULT OuterQueryInterface(REFIID iid, void** ppv) {
        return m_pOuterUnknown->QueryInterface(iid, ppv);
    }

    // Construction and destruction steps of the derived class, if it has any.
    HRESULT FinalConstruct() { return S_OK; }
    // None of these steps is virtual. A version in a derived class hides the one here and runs
    // only when called through the derived type.
    void FinalRelease() {}
    void SetVoid(void*) {}
    void InternalFinalConstructAddRef() {}
    void InternalFinalConstructRelease() {}

    void Lock() { m_critsec.Lock(); }
    void Unlock() { m_critsec.Unlock(); }

    // Starts at zero, so a new object has no reference until its creator adds one.
    LONG m_dwRef = 0;
    IUnknown* m_pOuterUnknown = nullptr; // the controlling object when aggregated

private:
    typename ThreadModel::AutoCriticalSection m_critsec;
};

// ---- the module ----
typedef HRESULT(_ATL_CREATORFUNC)(void* pv, REFIID riid, void** ppv);
// Makes a class object; create is the function passed along for making instances of the class.
typedef HRESULT(_ATL_CLASSFACTORYFUNC)(_ATL_CREATORFUNC* create, REFIID riid, void** ppv);

// One class of a server. The entry is written to at run time, because pCF caches the class object
// and owns a reference to it until Term.
struct _ATL_OBJMAP_ENTRY {
    const CLSID* pclsid; // null ends the map
    HRESULT (*pfnUpdateRegistry)(BOOL bRegister);
    _ATL_CLASSFACTORYFUNC* pfnGetClassObject;
    _ATL_CREATORFUNC* pfnCreateInstance;
    IUnknown* pCF; // the class object, once made
};

// Init must come before the other calls have a map to work on; until then the loops over it find
// no classes. Term ends the use of the map.
class CComModule {
public:
    CComModule() = default;
    CComModule(const CComModule&) = delete;
    CComModule& operator=(const CComModule&) = delete;

    // Stores the pointers without copying, so the map and the LIBID must outlive their use by the
    // module.
    HRESULT Init(_ATL_OBJMAP_ENTRY* map, HINSTANCE instance, const GUID* libid) {
        m_pObjMap = map;
        m_hInst = instance;
        m_pLibID = libid;
        return S_OK;
    }

    // Releases the class objects.
    void Term() {
        // A second Term, or one without Init, does nothing. The object map lock is not taken here,
        // so requests for class objects must have ended.
        if (!m_pObjMap)
            return;
        for (_ATL_OBJMAP_ENTRY* entry = m_pObjMap; entry->pclsid; ++entry)
            if (IUnknown* factory = entry->pCF) {
                // Cleared before the release, so the map never points to a class object that is
                // being destroyed.
                entry->pCF = nullptr;
                factory->Release();
            }
        // From here on GetClassObject answers CLASS_E_CLASSNOTAVAILABLE.
        m_pObjMap = nullptr;
    }

    LONG Lock() { return InterlockedIncrement(&m_nLockCnt); }
    LONG Unlock() { return InterlockedDecrement(&m_nLockCnt); }
    // Exchanging 0 for 0 changes nothing, which makes this an atomic read of the count.
    LONG GetLockCount() { return InterlockedCompareExchange(&m_nLockCnt, 0, 0); }
    HINSTANCE GetModuleInstance() const { return m_hInst; }
    const GUID* GetLibID() const { return m_pLibID; }

    // The class object of a class of the map, made once under the lock.
    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        for (_ATL_OBJMAP_ENTRY* entry = m_pObjMap; entry && entry->pclsid; ++entry) {
            if (!IsEqualCLSID(*entry->pclsid, clsid))
                continue;
            {
                // Without the lock, two first requests could each make a class object and one
                // would be lost. The creator runs while the lock is held, so it must not ask this
                // module for a class object itself.
                std::lock_guard lock(m_csObjMap);
                if (!entry->pCF) {
                    // The cached pointer is an IUnknown whatever the caller asked for. An
                    // unsupported iid fails in the query below and leaves the class object in
                    // place for later requests.
                    HRESULT hr = entry->pfnGetClassObject(entry->pfnCreateInstance, IID_IUnknown,
                                                          reinterpret_cast<void**>(&entry->pCF));
                    if (FAILED(hr))
                        return hr;
                }
            }
            // Gives the caller a reference of its own; the one in the map stays until Term.
            return entry->pCF->QueryInterface(iid, ppv);
        }
        return CLASS_E_CLASSNOTAVAILABLE;
    }

    // Every class's script, then the type library: all or nothing.
    HRESULT RegisterServer(BOOL registerTypeLib) {
        return platform::com::AllOrNothing([&] {
            for (_ATL_OBJMAP_ENTRY* entry = m_pObjMap; entry && entry->pclsid; ++entry)
                if (HRESULT hr = entry->pfnUpdateRegistry(TRUE); FAILED(hr))
                    return hr;
            // Reached only when every script has succeeded, since the first failure leaves the
            // loop with its own code.
            return registerTypeLib ? RegisterTypeLib() : S_OK;
        });
    }

    HRESULT UnregisterServer(BOOL unregisterTypeLib) {
        // Runs in the same order as registration, classes first, and stops at the first failure.
        return platform::com::AllOrNothing([&] {
            for (_ATL_OBJMAP_ENTRY* entry = m_pObjMap; entry && entry->pclsid; ++entry)
                if (HRESULT hr = entry->pfnUpdateRegistry(FALSE); FAILED(hr))
                    return hr;
            return unregisterTypeLib ? UnRegisterTypeLib() : S_OK;
        });
    }

    HRESULT UpdateRegistryFromResource(UINT resource, BOOL registering) {
        std::string error;
        // The script is looked up in the module given to Init, not in the program that loaded it.
        HRESULT hr = platform::com::RunRegistryScriptResource(
            HMODULE(m_hInst), MAKEINTRESOURCEA(resource), registering != FALSE, {}, &error);
        // The text of the error goes to the debugger output alone; the caller sees just the
        // HRESULT.
        if (FAILED(hr))
            OutputDebugStringA(
                ("registry script " + std::to_string(resource) + ": " + error + "\n").c_str());
        return hr;
    }

    HRESULT RegisterTypeLib() {
        std::u16string path = ModulePath();
        ITypeLib* library = nullptr;
        // The type library is read from the module's own file, so it has to be embedded there as a
        // resource.
        HRESULT hr = LoadTypeLib(path.c_str(), &library);
        if (FAILED(hr))
            return hr;
        // The leading :: selects the system function; without it the name would mean this member,
        // which takes no arguments.
        hr = ::RegisterTypeLib(library, path.c_str(), nullptr);
        library->Release();
        return hr;
    }

    HRESULT UnRegisterTypeLib() {
        // The library is loaded again because its identifier, version, locale and system kind are
        // read from its own attributes, not from m_pLibID.
        std::u16string path = ModulePath();
        ITypeLib* library = nullptr;
        HRESULT hr = LoadTypeLib(path.c_str(), &library);
        if (FAILED(hr))
            return hr;
        TLIBATTR* attr = nullptr;
        hr = library->GetLibAttr(&attr);
        if (SUCCEEDED(hr)) {
            hr = ::UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid,
                                     attr->syskind);
            // The attributes belong to the library and must be given back before it is released.
            library->ReleaseTLibAttr(attr);
        }
        library->Release();
        return hr;
    }

    std::mutex m_csObjMap;

private:
    std::u16string ModulePath() const {
        char path[MAX_PATH * 4];
        // The length excludes the terminating null and is 0 on failure, which ends in an empty
        // path.
        DWORD length = GetModuleFileNameA(HMODULE(m_hInst), path, sizeof path);
        // One UTF-16 unit per byte is enough room, as the conversion yields no more units than it
        // reads bytes.
        std::u16string wide(size_t(length) + 1, u'\0');
        int count = MultiByteToWideChar(CP_ACP, 0, path, int(length), wide.data(), int(length));
        // Cuts the unused tail: a 10-byte path with one two-byte character becomes 9 units.
        wide.resize(size_t(count > 0 ? count : 0));
        return wide;
    }

    _ATL_OBJMAP_ENTRY* m_pObjMap = nullptr;
    HINSTANCE m_hInst = nullptr;
    const GUID* m_pLibID = nullptr;
    // Changed and read through interlocked calls, since objects on several threads may lock the
    // module.
    LONG m_nLockCnt = 0;
};

// The module of the server (or program) that includes this header.
inline CComModule& AtlModule() {
    // Made on the first call, so it can be used while other static objects are still being
    // constructed.
    static CComModule module;
    return module;
}

} // namespace platform::atl

// ---- maps ----
#define BEGIN_COM_MAP(x)                                                                           \
public:                                                                                            \
    typedef x _ComMapClass;                                                                        \
    IUnknown* GetUnknown() {                                                                       \
        return _GetEntries()[0].cast(static_cast<void*>(this));                                    \
    }                                                                                              \
    HRESULT _InternalQueryInterface(REFIID iid, void** ppv) {                                      \
        return ::platform::atl::QueryFromMap(static_cast<void*>(this), _GetEntries(), iid, ppv);   \
    }                                                                                              \
    static const ::platform::atl::_ATL_INTMAP_ENTRY* _GetEntries() {                               \
        static const ::platform::atl::_ATL_INTMAP_ENTRY entries[] = {

// IID_<interface> is the interface's identifier.
#define COM_INTERFACE_ENTRY(i)                                                                     \
    {&IID_##i, [](void* p) -> IUnknown* { return static_cast<i*>(static_cast<_ComMapClass*>(p)); }},
// For an interface whose identifier is not named IID_ followed by the interface name.
#define COM_INTERFACE_ENTRY_IID(iid, i)                                                            \
    {&iid, [](void* p) -> IUnknown* { return static_cast<i*>(static_cast<_ComMapClass*>(p)); }},
// Interface i reached through the base i2 (for IDispatch of a dual interface).
#define COM_INTERFACE_ENTRY2(i, i2)                                                                \
    {&IID_##i, [](void* p) -> IUnknown* {                                                          \
         return static_cast<i*>(static_cast<i2*>(static_cast<_ComMapClass*>(p)));                  \
     }},

// The null entry stops the search in QueryFromMap. The pure virtual declarations leave the class
// abstract: a class derived from it supplies the reference counting and QueryInterface, and calls
// made inside it are not ambiguous between several interface bases.
#define END_COM_MAP()                                                                              \
    { nullptr, nullptr }                                                                           \
    }                                                                                              \
    ;                                                                                              \
    return entries;                                                                                \
    }                                                                                              \
    virtual ULONG AddRef() = 0;                                                                    \
    virtual ULONG Release() = 0;                                                                   \
    virtual HRESULT QueryInterface(REFIID, void**) = 0;

// Not const, because GetClassObject and Term write to pCF. Being static, each source file that
// uses it gets a map of its own.
#define BEGIN_OBJECT_MAP(x) static ::platform::atl::_ATL_OBJMAP_ENTRY x[] = {
// The class must provide UpdateRegistry, _ClassFactoryCreatorClass and _CreatorClass. The last
// field starts null and is filled by the first request for the class object.
#define OBJECT_ENTRY(clsid, class)                                                                 \
    {&clsid, &class ::UpdateRegistry, &class ::_ClassFactoryCreatorClass::CreateInstance,          \
     &class ::_CreatorClass::CreateInstance, nullptr},
// The null pclsid is what ends every loop over the map.
#define END_OBJECT_MAP()                                                                           \
    { nullptr, nullptr, nullptr, nullptr, nullptr }                                                \
    }                                                                                              \
    ;

// The function is static because the object map stores its address and calls it without an object.
// It works through AtlModule, so Init must have set the instance that holds resource x.
#define DECLARE_REGISTRY_RESOURCEID(x)                                                             \
    static HRESULT UpdateRegistry(BOOL bRegister) {                                                \
        return ::platform::atl::AtlModule().UpdateRegistryFromResource(x, bRegister);              \
    }
