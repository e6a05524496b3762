// The automation server's interfaces and identities for C++ hosts (early
// binding): the dual interfaces in function-table order, the enumeration,
// and the LIBID, IIDs, DIIDs and CLSIDs. All derived from library.def.
//
//   IVirtualDevDest* dest = nullptr;
//   CoCreateInstance(CLSID_VirtualDevDest, nullptr, CLSCTX_INPROC_SERVER,
//                    IID_IVirtualDevDest, reinterpret_cast<void**>(&dest));
#pragma once

#include <platform/win32.h>

// ---- identities ----
#define TLB_LIBRARY(name, help, guid, major, minor)                                                \
    inline constexpr GUID LIBID_##name = TLB_GUID_INIT guid;
#define TLB_INTERFACE_BEGIN(name, help, guid) inline constexpr IID IID_##name = TLB_GUID_INIT guid;
#define TLB_DISPINTERFACE_BEGIN(name, help, guid)                                                  \
    inline constexpr IID DIID_##name = TLB_GUID_INIT guid;
#define TLB_COCLASS(name, help, guid, interface, source)                                           \
    inline constexpr CLSID CLSID_##name = TLB_GUID_INIT guid;
#include <tolvane/macros.h>

#include <tolvane/library.def>

#include <tolvane/macros_end.h>

// ---- enumerations ----
// 32-bit, as in the type library: a property keeps any value a host stores.
#define TLB_ENUM_BEGIN(name) enum name : int32_t {
#define TLB_CONSTANT(enumeration, name, value) name = value,
#define TLB_ENUM_END(name)                                                                         \
    }                                                                                              \
    ;
#include <tolvane/macros.h>

#include <tolvane/library.def>

#include <tolvane/macros_end.h>

// ---- interfaces ----
#define TLB_INTERFACE_BEGIN(name, help, guid) struct name;
#include <tolvane/macros.h>

#include <tolvane/library.def>

#include <tolvane/macros_end.h>

#define TLB_INTERFACE_BEGIN(name, help, guid) struct name : public IDispatch {
#define TLB_INTERFACE_END(name)                                                                    \
    }                                                                                              \
    ;
// Pure dispatch interfaces: called through IDispatch::Invoke only.
#define TLB_DISPINTERFACE_BEGIN(name, help, guid)                                                  \
    struct name : public IDispatch {};
#define TLB_METHOD(interface, dispid, name, hidden, help, ...)                                     \
    virtual HRESULT name(__VA_ARGS__) = 0;
#define TLB_PROPGET(interface, dispid, name, hidden, help, ...)                                    \
    virtual HRESULT get_##name(__VA_ARGS__) = 0;
#define TLB_PROPPUT(interface, dispid, name, hidden, help, ...)                                    \
    virtual HRESULT put_##name(__VA_ARGS__) = 0;
#define TLB_IN(type, name) TLB_CTYPE_##type name
#define TLB_OPTIONAL(type, name, default_value) TLB_CTYPE_##type name
#define TLB_RETVAL(type, name) TLB_CTYPE_##type* name
#include <tolvane/macros.h>

#include <tolvane/library.def>

#include <tolvane/macros_end.h>
