/*
 * Renders a loaded type library as interface text by walking its type information. The library's
 * header is written first; then each type is described into a separate body, which is indented as
 * a whole at the end. The kind of a type decides its form: enums list constants, interfaces list
 * functions with their parameters, and classes list the interfaces they implement. Two ownership
 * rules run through the code: a BSTR passed to Narrow is freed there, and every descriptor or
 * attribute block goes back to the object that supplied it.
 */
#include "type_library_text.h"

#include <cstdio>
#include <string>

namespace {

// Takes ownership of the string and frees it, so a caller must not use or free it afterwards. Null
// gives an empty result, which lets callers pass on whatever a failed lookup left behind.
std::string Narrow(BSTR text) {
    std::string narrow;
    if (!text)
        return narrow;
    // The first call measures and the second converts. Because the length is passed explicitly,
    // the count includes no terminating NUL. An empty string yields a count of 0, and the second
    // call is skipped.
    int count =
        WideCharToMultiByte(CP_ACP, 0, text, int(SysStringLen(text)), nullptr, 0, nullptr, nullptr);
    narrow.resize(size_t(count > 0 ? count : 0));
    if (count > 0)
        WideCharToMultiByte(CP_ACP, 0, text, int(SysStringLen(text)), narrow.data(), count, nullptr,
                            nullptr);
    SysFreeString(text);
    return narrow;
}

// Escapes quotes and backslashes, so that a help string containing them cannot end the quoted text
// early.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string Guid(REFGUID guid) {
    // The text form has 38 characters including the braces, and a NUL, so 40 is enough.
    OLECHAR text[40];
    StringFromGUID2(guid, text, 40);
    std::string out;
    for (int i = 0; text[i]; ++i)
        out += char(text[i]);
    // Drops the braces, because uuid(...) is written without them.
    return out.substr(1, out.size() - 2);
}

// MEMBERID_NIL asks for the type's own name, any other id for that member's. If the lookup fails,
// name stays null and the result is empty.
std::string NameOf(ITypeInfo* info, MEMBERID memid = MEMBERID_NIL) {
    BSTR name = nullptr;
    info->GetDocumentation(memid, &name, nullptr, nullptr, nullptr);
    return Narrow(name);
}

std::string HelpOf(ITypeInfo* info, MEMBERID memid = MEMBERID_NIL) {
    BSTR help = nullptr;
    info->GetDocumentation(memid, nullptr, &help, nullptr, nullptr);
    return Narrow(help);
}

// Pointers are resolved by recursion, each level adding a star: a pointer to a pointer to IFoo
// becomes "IFoo**". VT_UNKNOWN and VT_DISPATCH are pointers already and carry a star of their own,
// so a pointer to VT_UNKNOWN is "IUnknown**".
std::string TypeName(ITypeInfo* info, const TYPEDESC& type) {
    switch (type.vt) {
    case VT_PTR:
        return TypeName(info, *type.lptdesc) + "*";
    case VT_USERDEFINED: {
        ITypeInfo* target = nullptr;
        // The handle has meaning only for the type info it came from, which is why info is passed
        // down through the recursion.
        if (FAILED(info->GetRefTypeInfo(type.hreftype, &target)))
            return "?";
        std::string name = NameOf(target);
        target->Release();
        return name;
    }
    case VT_BOOL:
        return "VARIANT_BOOL";
    case VT_I1:
        return "char";
    case VT_UI1:
        return "unsigned char";
    case VT_I2:
        return "short";
    case VT_UI2:
        return "unsigned short";
    case VT_I4:
        return "long";
    case VT_UI4:
        return "unsigned long";
    case VT_INT:
        return "int";
    case VT_UINT:
        return "unsigned int";
    case VT_I8:
        return "__int64";
    case VT_UI8:
        return "unsigned __int64";
    case VT_R4:
        return "float";
    case VT_R8:
        return "double";
    case VT_BSTR:
        return "BSTR";
    case VT_VARIANT:
        return "VARIANT";
    case VT_UNKNOWN:
        return "IUnknown*";
    case VT_DISPATCH:
        return "IDispatch*";
    case VT_HRESULT:
        return "HRESULT";
    case VT_VOID:
        return "void";
    default:
        // Types without a name here are shown by number; a VT_SAFEARRAY, for example, appears as
        // VT_27.
        return "VT_" + std::to_string(type.vt);
    }
}

// Serves both parameter defaults and enum constants. Strings are quoted; other values are
// converted to text and left bare, so the number 5 prints as 5.
std::string DefaultText(const VARIANT& value) {
    if (value.vt == VT_BSTR) {
        // Narrow frees what it is given, but this string still belongs to the descriptor, so a
        // copy is handed over.
        BSTR copy = SysAllocStringLen(value.bstrVal, SysStringLen(value.bstrVal));
        return Quoted(Narrow(copy));
    }
    VARIANT text{};
    if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR)))
        return "?";
    // The converted string belongs to text, and Narrow frees it, so no VariantClear is needed.
    return Narrow(text.bstrVal);
}

std::string Parameters(ITypeInfo* info, const FUNCDESC& desc) {
    // GetNames puts the function's own name at index 0, so parameter p has its name at p + 1. If
    // the call fails, count stays 0 and no name is read.
    BSTR names[64] = {};
    UINT count = 0;
    info->GetNames(desc.memid, names, 64, &count);
    std::string out;
    for (SHORT p = 0; p < desc.cParams; ++p) {
        const ELEMDESC& element = desc.lprgelemdescParam[p];
        USHORT flags = element.paramdesc.wParamFlags;
        std::string attributes;
        auto add = [&](const std::string& attribute) {
            attributes += (attributes.empty() ? "" : ", ") + attribute;
        };
        if (flags & PARAMFLAG_FIN)
            add("in");
        if (flags & PARAMFLAG_FOUT)
            add("out");
        if (flags & PARAMFLAG_FRETVAL)
            add("retval");
        if (flags & PARAMFLAG_FOPT)
            add("optional");
        // The default lies behind a pointer, so both the flag and the pointer are tested before it
        // is followed.
        if ((flags & PARAMFLAG_FHASDEFAULT) && element.paramdesc.pparamdescex)
            add("defaultvalue(" + DefaultText(element.paramdesc.pparamdescex->varDefaultValue) +
                ")");
        // GetNames answers a property's get and put with the get's names, so
        // the value of a put is shown as newVal.
        bool putValue =
            (desc.invkind & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF)) && p == desc.cParams - 1;
        // This also remains the name of any parameter for which GetNames returned none.
        std::string name = "newVal";
        if (!putValue && UINT(p) + 1 < count) {
            name = Narrow(names[p + 1]);
            // Narrow has freed this string. Clearing the slot keeps the loop at the end from
            // freeing it a second time.
            names[p + 1] = nullptr;
        }
        out += (p ? ", " : "") + std::string("[") + attributes + "] " +
               TypeName(info, element.tdesc) + " " + name;
    }
    // Frees what was not used above: the function's own name and, for a put, a name that was
    // passed over. SysFreeString ignores the cleared slots.
    for (UINT i = 0; i < count; ++i)
        SysFreeString(names[i]);
    return out;
}

// A function whose descriptor cannot be read is left out and the rest are still listed. The
// descriptor is released last because the return type and the parameters are read from it.
void DescribeFunctions(ITypeInfo* info, const TYPEATTR& attr, std::string* out) {
    for (UINT i = 0; i < attr.cFuncs; ++i) {
        FUNCDESC* desc = nullptr;
        if (FAILED(info->GetFuncDesc(i, &desc)))
            continue;
        // The member id is the DISPID, printed as a signed decimal, so the standard negative ids
        // appear as, for example, id(-4).
        std::string attributes = "id(" + std::to_string(desc->memid) + ")";
        if (desc->invkind == INVOKE_PROPERTYGET)
            attributes += ", propget";
        else if (desc->invkind == INVOKE_PROPERTYPUT)
            attributes += ", propput";
        else if (desc->invkind == INVOKE_PROPERTYPUTREF)
            attributes += ", propputref";
        if (desc->wFuncFlags & FUNCFLAG_FHIDDEN)
            attributes += ", hidden";
        std::string help = HelpOf(info, desc->memid);
        // Get and put share one help string; the documentation is the member's.
        if (!help.empty())
            attributes += ", helpstring(" + Quoted(help) + ")";
        *out += "    [" + attributes + "]\n    " + TypeName(info, desc->elemdescFunc.tdesc) + " " +
                NameOf(info, desc->memid) + "(" + Parameters(info, *desc) + ");\n";
        info->ReleaseFuncDesc(desc);
    }
}

void DescribeType(ITypeInfo* info, std::string* out) {
    TYPEATTR* attr = nullptr;
    if (FAILED(info->GetTypeAttr(&attr)))
        return;
    std::string name = NameOf(info);
    std::string help = HelpOf(info);
    std::string attributes;
    // An enum gets no uuid, so its attributes may stay empty. That is why add tests for a first
    // entry and why the bracketed line is left out when there is nothing to put in it.
    if (attr->typekind != TKIND_ENUM)
        attributes = "uuid(" + Guid(attr->guid) + ")";
    auto add = [&](const std::string& attribute) {
        attributes += (attributes.empty() ? "" : ", ") + attribute;
    };
    if (attr->wTypeFlags & TYPEFLAG_FDUAL)
        add("dual");
    if (attr->wTypeFlags & TYPEFLAG_FOLEAUTOMATION)
        add("oleautomation");
    if (attr->wTypeFlags & TYPEFLAG_FHIDDEN)
        add("hidden");
    if (attr->wTypeFlags & TYPEFLAG_FAGGREGATABLE)
        add("aggregatable");
    // Unlike the others, this mark reports a flag that is absent. It is limited to classes, as
    // other kinds are never created directly.
    if (attr->typekind == TKIND_COCLASS && !(attr->wTypeFlags & TYPEFLAG_FCANCREATE))
        add("noncreatable");
    if (!help.empty())
        add("helpstring(" + Quoted(help) + ")");
    if (!attributes.empty())
        *out += "[" + attributes + "]\n";
    switch (attr->typekind) {
    case TKIND_ENUM: {
        *out += "typedef enum " + name + " {\n";
        // Enum members are constants, so their value is read through lpvarValue. The comma depends
        // on the index, so the last one has none.
        for (UINT i = 0; i < attr->cVars; ++i) {
            VARDESC* var = nullptr;
            if (FAILED(info->GetVarDesc(i, &var)))
                continue;
            *out += "    " + NameOf(info, var->memid) + " = " + DefaultText(*var->lpvarValue) +
                    (i + 1 < attr->cVars ? ",\n" : "\n");
            info->ReleaseVarDesc(var);
        }
        *out += "} " + name + ";\n\n";
        break;
    }
    case TKIND_INTERFACE:
    case TKIND_DISPATCH: {
        std::string base;
        HREFTYPE ref = 0;
        ITypeInfo* baseInfo = nullptr;
        // Implemented type 0 of an interface is its base. IUnknown has none, so the lookup fails,
        // base stays empty and no colon is printed.
        if (SUCCEEDED(info->GetRefTypeOfImplType(0, &ref)) &&
            SUCCEEDED(info->GetRefTypeInfo(ref, &baseInfo))) {
            base = NameOf(baseInfo);
            baseInfo->Release();
        }
        if (attr->typekind == TKIND_DISPATCH) {
            *out += "dispinterface " + name + " {\n    methods:\n";
        } else {
            *out += "interface " + name + (base.empty() ? "" : " : " + base) + " {\n";
        }
        DescribeFunctions(info, *attr, out);
        *out += "};\n\n";
        break;
    }
    case TKIND_COCLASS: {
        *out += "coclass " + name + " {\n";
        for (UINT i = 0; i < attr->cImplTypes; ++i) {
            HREFTYPE ref = 0;
            // Stays 0 if the flags cannot be read, and the entry is then listed without marks.
            INT flags = 0;
            ITypeInfo* implemented = nullptr;
            if (FAILED(info->GetRefTypeOfImplType(i, &ref)) ||
                FAILED(info->GetRefTypeInfo(ref, &implemented)))
                continue;
            info->GetImplTypeFlags(i, &flags);
            TYPEATTR* implementedAttr = nullptr;
            // The attributes are fetched only to tell a dispinterface from an interface. If that
            // fails the pointer stays null, the entry is shown as an interface and there is
            // nothing to release.
            bool dispatch = SUCCEEDED(implemented->GetTypeAttr(&implementedAttr)) &&
                            implementedAttr->typekind == TKIND_DISPATCH;
            if (implementedAttr)
                implemented->ReleaseTypeAttr(implementedAttr);
            std::string marks;
            if (flags & IMPLTYPEFLAG_FDEFAULT)
                marks = "default";
            // An interface can carry both marks: the default event interface of a class is listed
            // as [default, source].
            if (flags & IMPLTYPEFLAG_FSOURCE)
                marks += marks.empty() ? "source" : ", source";
            *out += "    " + (marks.empty() ? "" : "[" + marks + "] ") +
                    (dispatch ? "dispinterface " : "interface ") + NameOf(implemented) + ";\n";
            implemented->Release();
        }
        *out += "};\n\n";
        break;
    }
    // Structures, unions, aliases and modules end up here, so they leave a visible note in the
    // output.
    default:
        *out += "// " + name + ": a kind of type this tool does not show\n\n";
        break;
    }
    info->ReleaseTypeAttr(attr);
}

} // namespace

// Returns an empty string if the library's attributes cannot be read. The library is borrowed and
// not released here.
std::string DescribeTypeLibrary(ITypeLib* library) {
    std::string out;
    TLIBATTR* attr = nullptr;
    if (FAILED(library->GetLibAttr(&attr)))
        return out;
    BSTR name = nullptr, help = nullptr;
    // Index -1 asks for the documentation of the library itself, not of one of its types.
    library->GetDocumentation(-1, &name, &help, nullptr, nullptr);
    std::string helpText = Narrow(help);
    out += "[uuid(" + Guid(attr->guid) + "), version(" + std::to_string(attr->wMajorVerNum) + "." +
           std::to_string(attr->wMinorVerNum) + ")" +
           (helpText.empty() ? "" : ", helpstring(" + Quoted(helpText) + ")") + "]\nlibrary " +
           Narrow(name) + " {\n\n";
    library->ReleaseTLibAttr(attr);
    std::string body;
    for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
        ITypeInfo* info = nullptr;
        // A type that cannot be loaded is skipped, and the others are still described.
        if (FAILED(library->GetTypeInfo(i, &info)))
            continue;
        DescribeType(info, &body);
        info->Release();
    }
    // The library's items indented one step.
    size_t start = 0;
    // Relies on the body ending in a newline, which every piece that DescribeType appends does.
    // Without it find would give npos, end + 1 would wrap to 0 and the loop would start over.
    while (start < body.size()) {
        size_t end = body.find('\n', start);
        std::string line = body.substr(start, end - start);
        // Blank lines stay empty, so the indent adds no trailing blanks.
        out += line.empty() ? "\n" : "    " + line + "\n";
        start = end + 1;
    }
    return out + "};\n";
}
