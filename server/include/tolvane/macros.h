// How library.def is expanded: a file that derives something from the
// library defines the macros it needs, includes this header (which makes the
// others expand to nothing), includes library.def, then includes
// macros_end.h.
//
//   TLB_LIBRARY(name, help, guid, major, minor)
//   TLB_INTERFACE_BEGIN(name, help, guid) ... TLB_INTERFACE_END(name)
//   TLB_DISPINTERFACE_BEGIN(name, help, guid) ... TLB_DISPINTERFACE_END(name)
//   TLB_ENUM_BEGIN(name) ... TLB_ENUM_END(name)
//   TLB_METHOD / TLB_PROPGET / TLB_PROPPUT(interface, dispid, name, hidden, help, args...)
//   TLB_EVENT(interface, dispid, name, help, args...)
//   TLB_CONSTANT(enum, name, value)
//   TLB_COCLASS(name, help, guid, default interface, default source or TLB_NO_SOURCE)
//
// A guid is (data1, data2, data3, b0, ..., b7); TLB_GUID_INIT guid makes it a
// GUID initialiser.

// The types arguments may have, as C++ types.
#define TLB_CTYPE_BOOL VARIANT_BOOL
#define TLB_CTYPE_LONG LONG
#define TLB_CTYPE_INT INT
#define TLB_CTYPE_BSTR BSTR
#define TLB_CTYPE_VARIANT VARIANT
#define TLB_CTYPE_UNKNOWN IUnknown*
#define TLB_CTYPE_ADDRESS LONG_PTR
#define TLB_CTYPE_STREAM_MODE STREAM_MODE
#define TLB_CTYPE_IWAVEFORMATEX IWAVEFORMATEX*

#define TLB_GUID_INIT(d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7)                                  \
    {                                                                                              \
        d1, d2, d3, {                                                                              \
            b0, b1, b2, b3, b4, b5, b6, b7                                                         \
        }                                                                                          \
    }

#define TLB_SHOWN 0
#define TLB_HIDDEN 1

#ifndef TLB_LIBRARY
#define TLB_LIBRARY(name, help, guid, major, minor)
#endif
#ifndef TLB_INTERFACE_BEGIN
#define TLB_INTERFACE_BEGIN(name, help, guid)
#endif
#ifndef TLB_INTERFACE_END
#define TLB_INTERFACE_END(name)
#endif
#ifndef TLB_DISPINTERFACE_BEGIN
#define TLB_DISPINTERFACE_BEGIN(name, help, guid)
#endif
#ifndef TLB_DISPINTERFACE_END
#define TLB_DISPINTERFACE_END(name)
#endif
#ifndef TLB_ENUM_BEGIN
#define TLB_ENUM_BEGIN(name)
#endif
#ifndef TLB_ENUM_END
#define TLB_ENUM_END(name)
#endif
#ifndef TLB_CONSTANT
#define TLB_CONSTANT(enumeration, name, value)
#endif
#ifndef TLB_METHOD
#define TLB_METHOD(interface, dispid, name, hidden, help, ...)
#endif
#ifndef TLB_PROPGET
#define TLB_PROPGET(interface, dispid, name, hidden, help, ...)
#endif
#ifndef TLB_PROPPUT
#define TLB_PROPPUT(interface, dispid, name, hidden, help, ...)
#endif
#ifndef TLB_EVENT
#define TLB_EVENT(interface, dispid, name, help, ...)
#endif
#ifndef TLB_COCLASS
#define TLB_COCLASS(name, help, guid, interface, source)
#endif
#ifndef TLB_IN
#define TLB_IN(type, name)
#endif
#ifndef TLB_OPTIONAL
#define TLB_OPTIONAL(type, name, default_value)
#endif
#ifndef TLB_RETVAL
#define TLB_RETVAL(type, name)
#endif
