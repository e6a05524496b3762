// The platform's type libraries: what one describes, and the text form in
// which a module carries it (resource "TYPELIB" 1) or a file holds it.
// LoadTypeLib reads that text into ITypeLib and ITypeInfo; a server's build
// writes it from the one declaration of its library.
//
// The text is UTF-8, one item a line, fields separated by blanks; strings are
// quoted ("...") with \" \\ \n \t and \uXXXX (a UTF-16 unit) as escapes, so
// every character of a name or help string, trailing blanks included, is
// kept. Lines, in this order:
//
//   typelib 1
//   library <libid> <major> <minor> <lcid> <syskind> <libflags> "<name>" "<help>"
//   type <typekind> <guid> <typeflags> "<base>" "<name>" "<help>"
//   function <memid> <invkind> <funckind> <funcflags> <vt> <pointers> "<user type>" "<name>"
//   "<help>" param <paramflags> <vt> <pointers> "<user type>" <default vt> <default number>
//   "<default text>" "<name>" constant <value> "<name>" "<help>" implements <impltypeflags> "<type
//   name>"
//
// A type owns the function, constant and implements lines after it, a
// function the param lines after it. Numbers are decimal or 0x hexadecimal.
// A type is <vt>, under <pointers> levels of VT_PTR; VT_USERDEFINED names
// a type of the library ("<user type>").
#pragma once

#include <platform/oleauto.h>
#include <platform/root.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform::typelib {

struct TypeRef {
    VARTYPE vt = VT_EMPTY;
    int pointers = 0;    // levels of VT_PTR around vt
    std::u16string user; // the library type, for VT_USERDEFINED
};

struct Param {
    std::u16string name;
    TypeRef type;
    USHORT flags = PARAMFLAG_NONE;
    // With PARAMFLAG_FHASDEFAULT: VT_BSTR uses defaultText, the integer
    // types defaultNumber.
    VARTYPE defaultVt = VT_EMPTY;
    LONGLONG defaultNumber = 0;
    std::u16string defaultText;
};

struct Function {
    MEMBERID memid = 0;
    INVOKEKIND invkind = INVOKE_FUNC;
    FUNCKIND funckind = FUNC_PUREVIRTUAL;
    WORD flags = 0;
    TypeRef result;
    std::u16string name;
    std::u16string help;
    std::vector<Param> params;
};

struct Constant {
    LONG value = 0;
    std::u16string name;
    std::u16string help;
};

struct Implemented {
    INT flags = 0;
    std::u16string name;
};

// A type of the library. Interfaces name their base ("IDispatch",
// "IUnknown" or a type of the library); their functions fill the function
// table after the base's, in order.
struct Type {
    TYPEKIND kind = TKIND_INTERFACE;
    GUID guid{};
    WORD flags = 0;
    std::u16string base;
    std::u16string name;
    std::u16string help;
    std::vector<Function> functions;
    std::vector<Constant> constants;
    std::vector<Implemented> implemented;
};

struct Library {
    GUID guid{};
    WORD major = 1;
    WORD minor = 0;
    LCID lcid = 0;
    SYSKIND syskind = SYS_WIN32;
    WORD flags = 0;
    std::u16string name;
    std::u16string help;
    std::vector<Type> types;
};

PLATFORM_CXX_API std::string WriteText(const Library& library);
// False with a reason ("line 3: ...") for anything but a well-formed library
// whose type references all resolve.
PLATFORM_CXX_API bool ReadText(std::string_view text, Library* library, std::string* error);

} // namespace platform::typelib
