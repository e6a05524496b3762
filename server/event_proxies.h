// The event-raising classes, one per event interface, derived from
// library.def: CProxy_IVirtualDevSourceEvents<T> and
// CProxy_IIVirtualDevDestEvents<T>, each T's connection point for its
// events, with one Fire_<event>(arguments) per event.
//
// A raise calls every connected sink's Invoke with the event's DISPID and the
// arguments as VARIANTs in reverse order (strings as VT_BSTR copies, 32-bit
// integers as VT_I4, addresses pointer-sized), and ignores what the sinks
// answer.
#pragma once

#include <atl/connection_points.h>
#include <tolvane/tolvane.h>

#include <algorithm>
#include <type_traits>

namespace tolvane {

template <class T> VARIANT EventArgument(T value) {
    VARIANT v{};
    if constexpr (std::is_same_v<T, BSTR>) {
        v.vt = VT_BSTR;
        v.bstrVal = value ? SysAllocStringLen(value, SysStringLen(value)) : nullptr;
    } else if constexpr (sizeof(T) == 8) {
        v.vt = VT_I8;
        v.llVal = LONGLONG(value);
    } else {
        v.vt = VT_I4;
        v.lVal = LONG(value);
    }
    return v;
}

template <class Signature> struct EventRaiser;

template <class... A> struct EventRaiser<void(A...)> {
    template <class Point> static HRESULT Raise(Point* point, DISPID id, A... args) {
        if constexpr (sizeof...(A) == 0) {
            point->InvokeSinks(id, nullptr, 0);
        } else {
            VARIANT values[] = {EventArgument<A>(args)...};
            std::reverse(std::begin(values), std::end(values));
            point->InvokeSinks(id, values, UINT(sizeof...(A)));
            for (VARIANT& value : values)
                VariantClear(&value);
        }
        return S_OK;
    }
};

#define TLB_DISPINTERFACE_BEGIN(name, help, guid)                                                  \
    template <class T>                                                                             \
    class CProxy##name : public ::platform::atl::IConnectionPointImpl<T, &DIID_##name> {           \
    public:
#define TLB_DISPINTERFACE_END(name)                                                                \
    }                                                                                              \
    ;
#define TLB_EVENT(interface, dispid, name, help, ...)                                              \
    template <class... A> HRESULT Fire_##name(A... args) {                                         \
        return EventRaiser<void(__VA_ARGS__)>::Raise(this, dispid, args...);                       \
    }
#define TLB_IN(type, name) TLB_CTYPE_##type name
#include <tolvane/macros.h>

#include <tolvane/library.def>

#include <tolvane/macros_end.h>

} // namespace tolvane
