/*
 * Builds the type library description by turning the entries of library.def into code. TypeLibrary
 * defines the TLB_ macros and then includes the list inside its own body, so the entries become
 * statements that run in the order listed. A BEGIN entry opens a block and appends a type, the
 * entries up to its END add functions or constants to that type, and a coclass entry stands alone.
 * The helpers above TypeLibrary supply the flags and kinds that the entries do not spell out.
 */
#include "type_library.h"

#include <tolvane/tolvane.h>

namespace tolvane {
namespace {

using platform::typelib::Function;
using platform::typelib::Implemented;
using platform::typelib::Library;
using platform::typelib::Param;
using platform::typelib::Type;
using platform::typelib::TypeRef;

// An address argument is as wide as a pointer of this build, like the LONG_PTR in the C++
// signatures: VT_I8 with 8-byte pointers, else VT_I4.
constexpr VARTYPE kAddress = sizeof(void*) == 8 ? VT_I8 : VT_I4;
constexpr WORD kDual = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
constexpr WORD kCreatable = TYPEFLAG_FCANCREATE | TYPEFLAG_FAGGREGATABLE;

// The types arguments may have, as type library types.
#define TLB_REF_BOOL                                                                               \
    TypeRef {                                                                                      \
        VT_BOOL, 0, u""                                                                            \
    }
#define TLB_REF_LONG                                                                               \
    TypeRef {                                                                                      \
        VT_I4, 0, u""                                                                              \
    }
#define TLB_REF_INT                                                                                \
    TypeRef {                                                                                      \
        VT_INT, 0, u""                                                                             \
    }
#define TLB_REF_BSTR                                                                               \
    TypeRef {                                                                                      \
        VT_BSTR, 0, u""                                                                            \
    }
#define TLB_REF_VARIANT                                                                            \
    TypeRef {                                                                                      \
        VT_VARIANT, 0, u""                                                                         \
    }
#define TLB_REF_UNKNOWN                                                                            \
    TypeRef {                                                                                      \
        VT_UNKNOWN, 0, u""                                                                         \
    }
#define TLB_REF_ADDRESS                                                                            \
    TypeRef {                                                                                      \
        kAddress, 0, u""                                                                           \
    }
// A user-defined type has no VARTYPE of its own, so the reference carries its name.
#define TLB_REF_STREAM_MODE                                                                        \
    TypeRef {                                                                                      \
        VT_USERDEFINED, 0, u"STREAM_MODE"                                                          \
    }
// The 1 is the pointer level, as an interface is passed by pointer. Used as a return value it
// becomes 2, the IWAVEFORMATEX** of get_WaveFormat.
#define TLB_REF_IWAVEFORMATEX                                                                      \
    TypeRef {                                                                                      \
        VT_USERDEFINED, 1, u"IWAVEFORMATEX"                                                        \
    }

// The base for Optional and Retval, which call it and then change the flags; a change here reaches
// them too.
Param In(std::u16string name, TypeRef type) {
    Param param;
    param.name = std::move(name);
    param.type = std::move(type);
    param.flags = PARAMFLAG_FIN;
    return param;
}

// The default is stored as VT_BSTR text whatever the parameter's type is, so this suits string
// parameters.
Param Optional(std::u16string name, TypeRef type, std::u16string defaultText) {
    Param param = In(std::move(name), std::move(type));
    param.flags |= PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT;
    param.defaultVt = VT_BSTR;
    param.defaultText = std::move(defaultText);
    return param;
}

// Takes the type of the value itself and adds the pointer level of the out parameter: a LONG goes
// from 0 to 1 and is described as LONG*.
Param Retval(std::u16string name, TypeRef type) {
    Param param = In(std::move(name), std::move(type));
    param.type.pointers += 1;
    // Assigned, not added, so that the input flag set by In is dropped.
    param.flags = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
    return param;
}

// Returns a reference to the element just appended to library.types. The macros hold it in a block
// that closes with the type, so it is not used after a later type has been appended.
Type& AddType(Library& library, TYPEKIND kind, std::u16string name, std::u16string help, GUID guid,
              WORD flags, std::u16string base) {
    Type& type = library.types.emplace_back();
    type.kind = kind;
    type.name = std::move(name);
    type.help = std::move(help);
    type.guid = guid;
    type.flags = flags;
    type.base = std::move(base);
    return type;
}

// Needs type.kind to be set already, which AddType does, because the function kind follows from
// it.
void AddFunction(Type& type, MEMBERID memid, INVOKEKIND kind, int hidden, std::u16string name,
                 std::u16string help, std::vector<Param> params) {
    Function& function = type.functions.emplace_back();
    function.memid = memid;
    function.invkind = kind;
    // Members of a dispinterface are reached through Invoke alone, while those of a dual interface
    // also have a vtable slot and are described as pure virtual.
    function.funckind = type.kind == TKIND_DISPATCH ? FUNC_DISPATCH : FUNC_PUREVIRTUAL;
    function.flags = hidden ? FUNCFLAG_FHIDDEN : 0;
    // The result is an HRESULT for events as well; a method's value travels in its Retval
    // parameter.
    function.result = TypeRef{VT_HRESULT, 0, u""};
    function.name = std::move(name);
    function.help = std::move(help);
    function.params = std::move(params);
}

// Lists the default interface first and then, if there is one, the default event interface, which
// the object calls and its client implements.
void AddCoClass(Library& library, std::u16string name, std::u16string help, GUID guid,
                std::u16string interface, std::u16string source) {
    Type& type =
        AddType(library, TKIND_COCLASS, std::move(name), std::move(help), guid, kCreatable, u"");
    type.implemented.push_back(Implemented{IMPLTYPEFLAG_FDEFAULT, std::move(interface)});
    // TLB_COCLASS turns its source argument into text unexpanded, so the marker for a class
    // without events arrives here as its own name.
    if (source != u"TLB_NO_SOURCE")
        type.implemented.push_back(
            Implemented{IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE, std::move(source)});
}

} // namespace

Library TypeLibrary() {
    Library library;
    library.syskind = SYS_WIN32;
// The macros have to be defined before library.def is included below, and they rely on the local
// named library. An empty u"" in front of a stringized name or a plain literal makes the joined
// literal UTF-16, so the name Play becomes u"Play".
#define TLB_LIBRARY(lib_name, lib_help, lib_guid, major_version, minor_version)                    \
    library.name = u"" #lib_name;                                                                  \
    library.help = u"" lib_help;                                                                   \
    library.guid = TLB_GUID_INIT lib_guid;                                                         \
    library.major = major_version;                                                                 \
    library.minor = minor_version;
// Opens a block that the matching END closes, so each type gets its own local named type and the
// entries in between find it by that name.
#define TLB_INTERFACE_BEGIN(name, help, guid)                                                      \
    {                                                                                              \
        Type& type = AddType(library, TKIND_INTERFACE, u"" #name, u"" help, TLB_GUID_INIT guid,    \
                             kDual, u"IDispatch");
#define TLB_INTERFACE_END(name) }
#define TLB_DISPINTERFACE_BEGIN(name, help, guid)                                                  \
    {                                                                                              \
        Type& type = AddType(library, TKIND_DISPATCH, u"" #name, u"" help, TLB_GUID_INIT guid,     \
                             TYPEFLAG_FDISPATCHABLE, u"IDispatch");
#define TLB_DISPINTERFACE_END(name) }
// An enumeration gets a null GUID, no flags and no base type.
#define TLB_ENUM_BEGIN(name)                                                                       \
    {                                                                                              \
        Type& type = AddType(library, TKIND_ENUM, u"" #name, u"", GUID{}, 0, u"");
#define TLB_CONSTANT(enumeration, name, value) type.constants.push_back({value, u"" #name, u""});
#define TLB_ENUM_END(name) }
// The interface argument is not used: the function joins whichever type block is open, so the
// entry must stand between a BEGIN and its END. The trailing arguments become the parameter list,
// in order, and may be absent.
#define TLB_METHOD(interface, dispid, name, hidden, help, ...)                                     \
    AddFunction(type, dispid, INVOKE_FUNC, hidden, u"" #name, u"" help, {__VA_ARGS__});
// A getter and a setter of one property are two separate functions, told apart by their invoke
// kind.
#define TLB_PROPGET(interface, dispid, name, hidden, help, ...)                                    \
    AddFunction(type, dispid, INVOKE_PROPERTYGET, hidden, u"" #name, u"" help, {__VA_ARGS__});
#define TLB_PROPPUT(interface, dispid, name, hidden, help, ...)                                    \
    AddFunction(type, dispid, INVOKE_PROPERTYPUT, hidden, u"" #name, u"" help, {__VA_ARGS__});
// Events have no hidden argument and are recorded as visible methods.
#define TLB_EVENT(interface, dispid, name, help, ...)                                              \
    AddFunction(type, dispid, INVOKE_FUNC, 0, u"" #name, u"" help, {__VA_ARGS__});
#define TLB_COCLASS(name, help, guid, interface, source)                                           \
    AddCoClass(library, u"" #name, u"" help, TLB_GUID_INIT guid, u"" #interface, u"" #source);
// The type argument is pasted onto TLB_REF_, so TLB_IN(LONG, Index) becomes In(u"Index",
// TLB_REF_LONG). A type without such a macro does not compile; add one above first.
#define TLB_IN(type, name) In(u"" #name, TLB_REF_##type)
// The default value is passed on as written, without the u"" prefix, so the entry must supply
// something a std::u16string can be made from.
#define TLB_OPTIONAL(type, name, default_value) Optional(u"" #name, TLB_REF_##type, default_value)
#define TLB_RETVAL(type, name) Retval(u"" #name, TLB_REF_##type)
#include <tolvane/macros.h>

#include <tolvane/library.def>

#include <tolvane/macros_end.h>
    return library;
}

} // namespace tolvane
