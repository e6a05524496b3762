// tlbheader: writes TOLVANELib as a C++ header a host reads without macros:
// the identities, the enumeration, and every interface with its members,
// argument names and types in function-table order. Everything comes from
// library.def, expanded here into a table, so the header cannot drift from
// the server.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Guid {
    uint32_t data1;
    uint16_t data2, data3;
    uint8_t data4[8];
};

enum class ArgKind { In, Optional, Retval };

struct Arg {
    ArgKind kind;
    const char* type; // the C++ type, from macros.h
    const char* name;
    const char* defaultValue = nullptr;
};

enum class Kind {
    Library,
    Interface,
    InterfaceEnd,
    DispInterface,
    DispInterfaceEnd,
    Enum,
    EnumEnd,
    Constant,
    Method,
    PropGet,
    PropPut,
    Event,
    CoClass
};

struct Item {
    Kind kind;
    const char* name;
    const char* help = "";
    Guid guid{};
    long number = 0; // DISPID, constant value, or major version
    bool hidden = false;
    std::vector<Arg> args{};
    const char* interface = ""; // a class's default interface
    const char* source = "";    // a class's event interface
    long minor = 0;
};

#define TLB_TEXT(x) TLB_TEXT_(x)
#define TLB_TEXT_(x) #x

#define TLB_LIBRARY(name, help, guid, major, minor)                                                \
    Item{Kind::Library, #name, help, TLB_GUID_INIT guid, major, false, {}, "", "", minor},
#define TLB_INTERFACE_BEGIN(name, help, guid)                                                      \
    Item{Kind::Interface, #name, help, TLB_GUID_INIT guid},
#define TLB_INTERFACE_END(name) Item{Kind::InterfaceEnd, #name},
#define TLB_DISPINTERFACE_BEGIN(name, help, guid)                                                  \
    Item{Kind::DispInterface, #name, help, TLB_GUID_INIT guid},
#define TLB_DISPINTERFACE_END(name) Item{Kind::DispInterfaceEnd, #name},
#define TLB_ENUM_BEGIN(name) Item{Kind::Enum, #name},
#define TLB_ENUM_END(name) Item{Kind::EnumEnd, #name},
#define TLB_CONSTANT(enumeration, name, value) Item{Kind::Constant, #name, "", {}, value},
#define TLB_METHOD(interface, dispid, name, hidden, help, ...)                                     \
    Item{Kind::Method, #name, help, {}, dispid, hidden == TLB_HIDDEN, {__VA_ARGS__}},
#define TLB_PROPGET(interface, dispid, name, hidden, help, ...)                                    \
    Item{Kind::PropGet, #name, help, {}, dispid, hidden == TLB_HIDDEN, {__VA_ARGS__}},
#define TLB_PROPPUT(interface, dispid, name, hidden, help, ...)                                    \
    Item{Kind::PropPut, #name, help, {}, dispid, hidden == TLB_HIDDEN, {__VA_ARGS__}},
#define TLB_EVENT(interface, dispid, name, help, ...)                                              \
    Item{Kind::Event, #name, help, {}, dispid, false, {__VA_ARGS__}},
#define TLB_COCLASS(name, help, guid, default_interface, default_source)                           \
    Item{Kind::CoClass,      #name,          help, TLB_GUID_INIT guid, 0, false, {},               \
         #default_interface, #default_source},
#define TLB_IN(type, name)                                                                         \
    Arg {                                                                                          \
        ArgKind::In, TLB_TEXT(TLB_CTYPE_##type), #name                                             \
    }
#define TLB_OPTIONAL(type, name, default_value)                                                    \
    Arg {                                                                                          \
        ArgKind::Optional, TLB_TEXT(TLB_CTYPE_##type), #name, #default_value                       \
    }
#define TLB_RETVAL(type, name)                                                                     \
    Arg {                                                                                          \
        ArgKind::Retval, TLB_TEXT(TLB_CTYPE_##type), #name                                         \
    }
#include <tolvane/macros.h>

const std::vector<Item> kItems = {
#include <tolvane/library.def>
};

#include <tolvane/macros_end.h>

std::string Hex(unsigned long value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*lX", digits, value);
    return text;
}

// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, as a registry or a host prints it.
std::string GuidText(const Guid& g) {
    std::string out = "{" + Hex(g.data1, 8) + "-" + Hex(g.data2, 4) + "-" + Hex(g.data3, 4) + "-";
    for (int i = 0; i < 8; ++i)
        out += (i == 2 ? "-" : "") + Hex(g.data4[i], 2);
    return out + "}";
}

std::string GuidInit(const Guid& g) {
    std::string out =
        "{0x" + Hex(g.data1, 8) + ", 0x" + Hex(g.data2, 4) + ", 0x" + Hex(g.data3, 4) + ", {";
    for (int i = 0; i < 8; ++i)
        out += (i ? ", 0x" : "0x") + Hex(g.data4[i], 2);
    return out + "}}";
}

std::string Parameters(const std::vector<Arg>& args) {
    std::string out;
    for (const Arg& arg : args) {
        if (!out.empty())
            out += ", ";
        out += std::string(arg.type) + (arg.kind == ArgKind::Retval ? "* " : " ") + arg.name;
        if (arg.kind == ArgKind::Optional)
            out += std::string(" /* optional, default ") + arg.defaultValue + " */";
    }
    return out;
}

// The help string as one comment line (help strings are kept as the library
// has them, blanks and typos included).
std::string Comment(const char* indent, std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return std::string(indent) + "// " + text + "\n";
}

std::string Attributes(const Item& member) {
    std::string out = "[id(" + std::to_string(member.number) + ")";
    if (member.kind == Kind::PropGet)
        out += ", propget";
    if (member.kind == Kind::PropPut)
        out += ", propput";
    if (member.hidden)
        out += ", hidden";
    return out + "] " + member.help;
}

void Identities(std::ostream& out) {
    out << "// ---- identities ----\n";
    for (const Item& item : kItems) {
        const char* prefix = nullptr;
        const char* type = "IID";
        switch (item.kind) {
        case Kind::Library:
            prefix = "LIBID_", type = "GUID";
            break;
        case Kind::Interface:
            prefix = "IID_";
            break;
        case Kind::DispInterface:
            prefix = "DIID_";
            break;
        case Kind::CoClass:
            prefix = "CLSID_", type = "CLSID";
            break;
        default:
            continue;
        }
        std::string about = GuidText(item.guid);
        if (item.kind == Kind::CoClass) {
            about += std::string(" ") + item.help + ": interface " + item.interface;
            if (std::strcmp(item.source, "TLB_NO_SOURCE") != 0)
                about += std::string(", events ") + item.source;
        }
        out << Comment("", about) << "inline constexpr " << type << " " << prefix << item.name
            << " = " << GuidInit(item.guid) << ";\n";
    }
}

void Enumerations(std::ostream& out) {
    out << "\n// ---- enumerations ----\n"
           "// 32-bit, as in the type library: a property keeps any value a host stores.\n";
    for (const Item& item : kItems) {
        if (item.kind == Kind::Enum)
            out << "enum " << item.name << " : int32_t {\n";
        else if (item.kind == Kind::Constant)
            out << "    " << item.name << " = " << item.number << ",\n";
        else if (item.kind == Kind::EnumEnd)
            out << "};\n";
    }
}

void Interfaces(std::ostream& out) {
    out << "\n// ---- interfaces ----\n";
    for (const Item& item : kItems)
        if (item.kind == Kind::Interface || item.kind == Kind::DispInterface)
            out << "struct " << item.name << ";\n";
    for (const Item& item : kItems) {
        switch (item.kind) {
        case Kind::Interface:
            out << "\n"
                << Comment("", item.help) << "struct " << item.name << " : public IDispatch {\n";
            break;
        case Kind::DispInterface:
            out << "\n"
                << Comment("", item.help)
                << "// Events: the object calls a connected sink's IDispatch::Invoke with these\n"
                   "// DISPIDs, DISPATCH_METHOD and the arguments last first (VT_BSTR, VT_I4;\n"
                   "// addresses VT_I8 in a 64-bit process).\n"
                << "struct " << item.name << " : public IDispatch {\n";
            break;
        case Kind::InterfaceEnd:
        case Kind::DispInterfaceEnd:
            out << "};\n";
            break;
        case Kind::Method:
        case Kind::PropGet:
        case Kind::PropPut: {
            const char* prefix = item.kind == Kind::PropGet   ? "get_"
                                 : item.kind == Kind::PropPut ? "put_"
                                                              : "";
            out << Comment("    ", Attributes(item)) << "    virtual HRESULT " << prefix
                << item.name << "(" << Parameters(item.args) << ") = 0;\n";
            break;
        }
        case Kind::Event:
            out << Comment("    ", "[id(" + std::to_string(item.number) + ")] " + item.help)
                << Comment("    ", std::string(item.name) + "(" + Parameters(item.args) + ")")
                << "    static constexpr DISPID DISPID_" << item.name << " = " << item.number
                << ";\n";
            break;
        default:
            break;
        }
    }
}

std::string Header() {
    std::ostringstream out;
    const Item& library = kItems.front();
    out << "// " << library.name << " " << library.number << "." << library.minor << " (\""
        << library.help
        << "\"):\n"
           "// the interfaces of the automation server Tolvane.dll for C++ hosts.\n"
           "// Written at build time from the server's type library declaration; do not\n"
           "// edit.\n"
           "//\n"
           "//   IVirtualDevSource* source = nullptr;\n"
           "//   CoCreateInstance(CLSID_VirtualDevSource, nullptr, CLSCTX_INPROC_SERVER,\n"
           "//                    IID_IVirtualDevSource, reinterpret_cast<void**>(&source));\n"
           "//\n"
           "// Every member returns an HRESULT; an argument named pVal (or retvalue, ppVal)\n"
           "// is the result. Booleans are VARIANT_BOOL (VARIANT_TRUE -1, VARIANT_FALSE 0);\n"
           "// addresses are LONG_PTR, valid only in this process.\n"
           "#pragma once\n\n#include <platform/win32.h>\n\n";
    Identities(out);
    Enumerations(out);
    Interfaces(out);
    return out.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fprintf(argc == 2 ? stdout : stderr,
                     "usage: tlbheader FILE\n"
                     "Writes the server's interfaces, identities and enumeration as a C++\n"
                     "header into FILE.\n");
        return argc == 2 ? 0 : 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << Header();
    out.close();
    if (!out) {
        std::fprintf(stderr, "tlbheader: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
