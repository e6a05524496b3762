// IDispatch served from the registered type library: GetIDsOfNames through
// the interface's type information, Invoke through DispInvokeThunks with
// one thunk per function-table slot, made here at compile time from the
// members' C++ signatures.
//
// A server declares each dual interface's thunks by specialising
// InterfaceThunks<Interface> (see DispatchThunk below).
#pragma once

#include <atl/base.h>

#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>

namespace platform::atl {

// ---- arguments and results of a thunk ----
namespace detail {

template <class T>
inline constexpr bool kIsInterface =
    std::is_pointer_v<T>&& std::is_base_of_v<IUnknown, std::remove_pointer_t<T>>;

// A pointer argument other than a string or interface is where the member
// puts its result.
template <class T>
inline constexpr bool kIsResult =
    std::is_pointer_v<T> && !std::is_same_v<T, BSTR> && !kIsInterface<T>;

// The value of an input argument, already converted to its declared type.
template <class T> T Read(VARIANT& v) {
    if constexpr (std::is_same_v<T, VARIANT>)
        return v;
    else if constexpr (std::is_same_v<T, BSTR>)
        return v.bstrVal;
    else if constexpr (kIsInterface<T>)
        return reinterpret_cast<T>(v.punkVal);
    else if constexpr (std::is_enum_v<T>)
        return static_cast<T>(v.lVal);
    else if constexpr (std::is_same_v<T, VARIANT_BOOL>)
        return v.boolVal;
    else if constexpr (std::is_integral_v<T> && sizeof(T) == 8)
        return T(v.llVal);
    else if constexpr (std::is_integral_v<T> && sizeof(T) == 4)
        return T(v.lVal);
    else if constexpr (std::is_same_v<T, double>)
        return v.dblVal;
    else
        static_assert(sizeof(T) == 0, "no VARIANT form for this argument type");
}

// A member's result as the caller's VARIANT; the VARIANT takes ownership.
template <class T> void Write(T& value, VARIANT* out) {
    if constexpr (std::is_same_v<T, VARIANT>) {
        *out = value;
    } else if constexpr (std::is_same_v<T, BSTR>) {
        out->vt = VT_BSTR;
        out->bstrVal = value;
    } else if constexpr (std::is_same_v<T, IUnknown*>) {
        out->vt = VT_UNKNOWN;
        out->punkVal = value;
    } else if constexpr (kIsInterface<T> &&
                         std::is_base_of_v<IDispatch, std::remove_pointer_t<T>>) {
        out->vt = VT_DISPATCH;
        out->pdispVal = value;
    } else if constexpr (std::is_enum_v<T>) {
        out->vt = VT_I4;
        out->lVal = LONG(value);
    } else if constexpr (std::is_same_v<T, VARIANT_BOOL>) {
        out->vt = VT_BOOL;
        out->boolVal = value;
    } else if constexpr (std::is_integral_v<T> && sizeof(T) == 8) {
        out->vt = VT_I8;
        out->llVal = LONGLONG(value);
    } else if constexpr (std::is_integral_v<T> && sizeof(T) == 4) {
        out->vt = VT_I4;
        out->lVal = LONG(value);
    } else {
        static_assert(sizeof(T) == 0, "no VARIANT form for this result type");
    }
}

template <class A> struct Slot {
    using Storage = std::conditional_t<kIsResult<A>, std::remove_pointer_t<A>, A>;
    static Storage Load(VARIANT& v) {
        if constexpr (kIsResult<A>)
            return Storage{};
        else
            return Read<A>(v);
    }
    static A Pass(Storage& stored) {
        if constexpr (kIsResult<A>)
            return &stored;
        else
            return stored;
    }
    static void Store(Storage& stored, VARIANT* result) {
        if constexpr (kIsResult<A>)
            Write(stored, result);
    }
};

} // namespace detail

// The thunk of one member function of an interface.
template <auto Method> struct DispatchThunk;

template <class I, class... A, HRESULT (I::*Method)(A...)> struct DispatchThunk<Method> {
    static HRESULT Call(void* instance, VARIANT* args, VARIANT* result) {
        return CallWith(static_cast<I*>(instance), args, result, std::index_sequence_for<A...>{});
    }

private:
    template <size_t... N>
    static HRESULT CallWith(I* self, [[maybe_unused]] VARIANT* args,
                            [[maybe_unused]] VARIANT* result, std::index_sequence<N...>) {
        std::tuple<typename detail::Slot<A>::Storage...> stored{detail::Slot<A>::Load(args[N])...};
        HRESULT hr = (self->*Method)(detail::Slot<A>::Pass(std::get<N>(stored))...);
        if (SUCCEEDED(hr))
            (detail::Slot<A>::Store(std::get<N>(stored), result), ...);
        return hr;
    }
};

// Specialised per dual interface: the thunks of its function table, slot by
// slot (the seven slots of IUnknown and IDispatch null).
template <class Interface> struct InterfaceThunks;

// The type information of one interface, loaded from the registered type
// library on first use and kept while the module is loaded.
class CComTypeInfoHolder {
public:
    CComTypeInfoHolder(const IID* iid, const GUID* libid, WORD major, WORD minor)
        : iid_(iid), libid_(libid), major_(major), minor_(minor) {}
    ~CComTypeInfoHolder() {
        if (info_)
            info_->Release();
    }
    CComTypeInfoHolder(const CComTypeInfoHolder&) = delete;
    CComTypeInfoHolder& operator=(const CComTypeInfoHolder&) = delete;

    // Not referenced for the caller; valid while the holder lives.
    HRESULT Get(ITypeInfo** info) {
        std::lock_guard lock(mutex_);
        if (!info_) {
            ITypeLib* library = nullptr;
            HRESULT hr = LoadRegTypeLib(*libid_, major_, minor_, LOCALE_NEUTRAL, &library);
            if (FAILED(hr))
                return hr;
            hr = library->GetTypeInfoOfGuid(*iid_, &info_);
            library->Release();
            if (FAILED(hr))
                return hr;
        }
        *info = info_;
        return S_OK;
    }

private:
    std::mutex mutex_;
    ITypeInfo* info_ = nullptr;
    const IID* iid_;
    const GUID* libid_;
    WORD major_, minor_;
};

template <class T, const IID* piid, const GUID* plibid, WORD wMajor = 1, WORD wMinor = 0>
class IDispatchImpl : public T {
public:
    HRESULT GetTypeInfoCount(UINT* pctinfo) override {
        if (!pctinfo)
            return E_POINTER;
        *pctinfo = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) override {
        if (!ppTInfo)
            return E_POINTER;
        *ppTInfo = nullptr;
        if (iTInfo != 0)
            return DISP_E_BADINDEX;
        ITypeInfo* info = nullptr;
        HRESULT hr = Holder().Get(&info);
        if (SUCCEEDED(hr)) {
            info->AddRef();
            *ppTInfo = info;
        }
        return hr;
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID,
                          DISPID* rgDispId) override {
        if (!IsEqualIID(riid, IID_NULL))
            return DISP_E_UNKNOWNINTERFACE;
        ITypeInfo* info = nullptr;
        HRESULT hr = Holder().Get(&info);
        return FAILED(hr) ? hr : info->GetIDsOfNames(rgszNames, cNames, rgDispId);
    }
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override {
        if (!IsEqualIID(riid, IID_NULL))
            return DISP_E_UNKNOWNINTERFACE;
        ITypeInfo* info = nullptr;
        HRESULT hr = Holder().Get(&info);
        if (FAILED(hr))
            return hr;
        return DispInvokeThunks(info, static_cast<T*>(this), InterfaceThunks<T>::table,
                                InterfaceThunks<T>::count, dispIdMember, wFlags, pDispParams,
                                pVarResult, pExcepInfo, puArgErr);
    }

    static CComTypeInfoHolder& Holder() {
        static CComTypeInfoHolder holder(piid, plibid, wMajor, wMinor);
        return holder;
    }
};

} // namespace platform::atl
