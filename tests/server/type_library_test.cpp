// TOLVANELib as clients read it through ITypeInfo, against the published
// table: order, identities, DISPIDs, member order, argument names, types,
// defaults, hidden marks and help strings (blanks and all).
#include "server_fixture.h"

#include "support/results.h"

#include <string>
#include <vector>

namespace server_test {
namespace {

// The type library describes addresses as integers as wide as a pointer, so the expected
// signatures change with the build. These two names are what TypeText gives for VT_I8 and VT_I4.
const std::string kAddress = sizeof(void*) == 8 ? "__int64" : "long";

// Takes ownership of text and frees it, so the caller must not use or free it afterwards. Null
// gives an empty string, since SysStringLen and SysFreeString both accept it. Each character is
// cut to a char, which is right for plain ASCII names and help.
std::string Narrow(BSTR text) {
    std::string out;
    for (UINT i = 0; i < SysStringLen(text); ++i)
        out += char(text[i]);
    SysFreeString(text);
    return out;
}

// Pointers are unwrapped by recursion and add one star each, so a pointer to a pointer to
// IWAVEFORMATEX reads "IWAVEFORMATEX**". VT_UNKNOWN already stands for a pointer and brings its
// own star, which is why a pointer to it reads "IUnknown**".
std::string TypeText(ITypeInfo* info, const TYPEDESC& type) {
    switch (type.vt) {
    case VT_PTR:
        return TypeText(info, *type.lptdesc) + "*";
    case VT_USERDEFINED: {
        // An hreftype has meaning only for the ITypeInfo it came from, so info is passed down
        // unchanged through the recursion. The name is a separate string and outlives the release
        // of target.
        ITypeInfo* target = nullptr;
        if (FAILED(info->GetRefTypeInfo(type.hreftype, &target)))
            return "?";
        BSTR name = nullptr;
        target->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
        target->Release();
        return Narrow(name);
    }
    case VT_BOOL:
        return "VARIANT_BOOL";
    // VT_I4 and VT_INT are kept apart although both are 32 bits wide: PlayFromMemory is listed
    // with an int, PhyDevMapSet with a long.
    case VT_I4:
        return "long";
    case VT_I8:
        return "__int64";
    case VT_INT:
        return "int";
    case VT_BSTR:
        return "BSTR";
    case VT_VARIANT:
        return "VARIANT";
    case VT_UNKNOWN:
        return "IUnknown*";
    case VT_HRESULT:
        return "HRESULT";
    // An unlisted type shows its number, for example "VT_19" for VT_UI4, so a mismatch in the
    // table tells what was found.
    default:
        return "VT_" + std::to_string(type.vt);
    }
}

// One member as a line: DISPID, kind, name, hidden mark, arguments, help.
std::string MemberText(ITypeInfo* info, const FUNCDESC& desc) {
    std::string kind = desc.invkind == INVOKE_PROPERTYGET   ? "get"
                       : desc.invkind == INVOKE_PROPERTYPUT ? "put"
                                                            : "method";
    // Slot 0 receives the member's name and the following slots its argument names. Sixteen slots
    // leave room for fifteen arguments; the longest list in kTypes has three.
    BSTR names[16] = {};
    UINT count = 0;
    info->GetNames(desc.memid, names, 16, &count);
    std::string text = std::to_string(desc.memid) + " " + kind + " " + Narrow(names[0]);
    if (desc.wFuncFlags & FUNCFLAG_FHIDDEN)
        text += " hidden";
    text += " (";
    for (SHORT p = 0; p < desc.cParams; ++p) {
        const ELEMDESC& element = desc.lprgelemdescParam[p];
        // The flags are compared as a whole, not bit by bit, so an argument with one flag too many
        // or too few reads "flags? " and fails the comparison.
        USHORT flags = element.paramdesc.wParamFlags;
        std::string arg = flags == PARAMFLAG_FIN                          ? "in "
                          : flags == (PARAMFLAG_FOUT | PARAMFLAG_FRETVAL) ? "retval "
                          : flags == (PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT)
                              ? "optional "
                              : "flags? ";
        if (flags & PARAMFLAG_FHASDEFAULT) {
            // pparamdescex may be read only when PARAMFLAG_FHASDEFAULT is set, hence the test
            // around it. The default string belongs to the FUNCDESC, so Narrow is given a copy to
            // free.
            const VARIANT& value = element.paramdesc.pparamdescex->varDefaultValue;
            arg += value.vt == VT_BSTR
                       ? "='" +
                             Narrow(SysAllocStringLen(value.bstrVal, SysStringLen(value.bstrVal))) +
                             "' "
                       : "=? ";
        }
        arg += TypeText(info, element.tdesc);
        // The value of a put has no name of its own in GetNames.
        if (desc.invkind != INVOKE_PROPERTYPUT)
            arg += " " + (UINT(p) + 1 < count ? Narrow(names[p + 1]) : std::string("?"));
        text += (p ? ", " : "") + arg;
    }
    // Frees the names that Narrow has not already freed. Slot 0 is always used up, and for
    // anything but a put so are the slots of its arguments: with two arguments the loop starts at
    // 3, for a put at 1. Starting lower would free a string twice.
    for (UINT i = desc.invkind != INVOKE_PROPERTYPUT ? UINT(desc.cParams) + 1 : 1; i < count; ++i)
        SysFreeString(names[i]);
    // The help is looked up by DISPID alone, so the get and put of one property show the same
    // text, as the shared constants in kTypes expect.
    BSTR help = nullptr;
    info->GetDocumentation(desc.memid, nullptr, &help, nullptr, nullptr);
    return text + ") \"" + Narrow(help) + "\"";
}

// What the library must say about one type. The members stay empty for the enum and the coclasses,
// which have no functions; the enum's values and the coclasses' interfaces are checked in a test
// of their own.
struct TypeCase {
    const char* name;
    TYPEKIND kind;
    GUID guid;
    const char* help;
    std::vector<std::string> members; // interfaces: in function-table order
};

// Compared letter by letter, so "protperty" and the blank before the closing quote have to stay as
// long as the library has them. The outer quotes are the ones MemberText puts around the help.
const std::string kConnected =
    "\"property Connected, Sets this protperty True to establish a connection to MLK. \"";
const std::string kStreamMode = "\"property StreamMode, Sets/returns the stream working mode. \"";

const std::vector<TypeCase> kTypes = {
    {"IVirtualDevSource",
     TKIND_INTERFACE,
     IID_IVirtualDevSource,
     "IVirtualDevSource Interface",
     {"1 get Connected (retval VARIANT_BOOL* pVal) " + kConnected,
      "1 put Connected (in VARIANT_BOOL) " + kConnected,
      "2 get ControlInterface (retval IUnknown** pVal) \"property ControlInterface, Returns the "
      "reference of IVirtualDevSource interface.\"",
      "3 method SetReDirect hidden (in long Receiver, in " + kAddress +
          " pCBFun) \"method SetReDirect\"",
      "5 put Destination hidden (in IUnknown*) \"property Destination\"",
      "6 get StreamMode (retval STREAM_MODE* pVal) " + kStreamMode,
      "6 put StreamMode (in STREAM_MODE) " + kStreamMode,
      "7 get WaveFormat (retval IWAVEFORMATEX** ppVal) \"property WaveFormat, Returns the "
      "reference of IWaveFormatEx interface. \"",
      "8 get ReadStream (retval VARIANT* pVal) \"property ReadStream, Obtains the raw audio "
      "stream. \"",
      "11 method AboutBox () \"method AboutBox\"",
      "12 get IsStreaming (retval VARIANT_BOOL* pVal) \"property IsStreaming\"",
      "13 method Record (optional ='' BSTR WaveFileName) \"method Record\"",
      "14 get PhyDevCount (retval long* pVal) \"property PhyDevCount\"",
      "15 method PhyDevMapSet (in long Index) \"method PhyDevMapSet\"",
      "16 method PhyDevGetName (in long Index, retval BSTR* pVal) \"method PhyDevGetName\""}},
    {"STREAM_MODE", TKIND_ENUM, GUID_NULL, "", {}},
    {"IWAVEFORMATEX",
     TKIND_INTERFACE,
     IID_IWAVEFORMATEX,
     "IWAVEFORMATEX Interface",
     {"1 get FormatTag (retval long* pVal) \"property FormatTag\"",
      "2 get Channels (retval long* pVal) \"property Channels\"",
      "3 get SamplesPerSec (retval long* pVal) \"property SamplesPerSec\"",
      "4 get AvgBytesPerSec (retval long* pVal) \"property AvgBytesPerSec\"",
      "5 get BlockAlign (retval long* pVal) \"property BlockAlign\"",
      "6 get BitsPerSample (retval long* pVal) \"property BitsPerSample\"",
      "7 get Address (retval " + kAddress + "* pVal) \"property Address\"",
      "7 put Address hidden (in " + kAddress + ") \"property Address\""}},
    {"_IVirtualDevSourceEvents",
     TKIND_DISPATCH,
     DIID__IVirtualDevSourceEvents,
     "_IVirtualDevSourceEvents Interface",
     {"1 method OnDebug (in BSTR Msg, in long RefCode) \"Event OnDebug is fired when debug "
      "information is available.\"",
      "2 method OnStreamStart () \"method OnStreamStart, Fires when playback is starting.\"",
      "3 method OnStreamEnd () \"method OnStreamEnd, Fires when playback is ending.\"",
      "4 method OnStreamData (in long cbSize, in " + kAddress +
          " pDataAddr) \"method OnStreamData, Fires when audio stream data is available. \"",
      "5 method OnRecordEnd () \"method OnRecordEnd\""}},
    {"VirtualDevSource", TKIND_COCLASS, CLSID_VirtualDevSource, "VirtualDevSource Class", {}},
    {"IVirtualDevDest",
     TKIND_INTERFACE,
     IID_IVirtualDevDest,
     "IIVirtualDevDest Interface",
     {"1 get Connected (retval VARIANT_BOOL* pVal) " + kConnected,
      "1 put Connected (in VARIANT_BOOL) " + kConnected,
      "2 method SetDestination hidden (in long Receiver, in " + kAddress +
          " pOnWriteData, in IUnknown* iRef) \"method SetDestination\"",
      "3 get ControlInterface (retval IUnknown** pVal) \"property ControlInterface, Returns the "
      "reference of IVirtualDevDest interface.\"",
      "4 get StreamMode (retval STREAM_MODE* pVal) " + kStreamMode,
      "4 put StreamMode (in STREAM_MODE) " + kStreamMode,
      "5 method WriteStream (in VARIANT Data, retval long* retvalue) \"method WriteStream, Sends "
      "audio stream to the MLK.\"",
      "6 get WaveFormat (retval IWAVEFORMATEX** pVal) \"property WaveFormat, Returns the "
      "reference of IWaveFormatEx interface.\"",
      "9 method Play (optional ='' BSTR WaveFileName) \"method Play\"",
      "11 method PlayFromMemory (in " + kAddress +
          " MemoryAddress, in int MemorySize) \"method PlayFromMemory\"",
      "12 method AboutBox () \"method AboutBox\"",
      "13 get IsStreaming (retval VARIANT_BOOL* pVal) \"property IsStreaming\"",
      "14 get MicMute (retval VARIANT_BOOL* pVal) \"property MicMute\"",
      "14 put MicMute (in VARIANT_BOOL) \"property MicMute\"",
      "15 get PhyDevCount (retval long* pVal) \"property PhyDevCount\"",
      "16 method PhyDevGetName (in long Index, retval BSTR* pVal) \"method PhyDevGetName\"",
      "17 method PhyDevMapSet (in long Index) \"method PhyDevMapSet\""}},
    {"_IIVirtualDevDestEvents",
     TKIND_DISPATCH,
     DIID__IIVirtualDevDestEvents,
     "_IIVirtualDevDestEvents Interface",
     {"1 method OnDebug (in BSTR Msg, in long RefCode) \"Event OnDebug is fired when debug "
      "information is available.\"",
      "2 method OnStreamStart () \"method OnStreamStart, Fires when playback is starting.\"",
      "3 method OnStreamEnd () \"method OnStreamEnd, Fires when playback is ending.\"",
      "4 method OnStreamDataRequest (in long cbSize, in " + kAddress +
          " pDataAddr) \"method OnStreamDataRequest, Fires when request for the audio stream "
          "data. \"",
      "5 method OnPlayEnd () \"method OnPlayEnd\""}},
    {"IMemoryFile",
     TKIND_INTERFACE,
     IID_IMemoryFile,
     "IMemoryFile Interface",
     {"1 method Load (in BSTR FileName) \"method Load\"",
      "2 get MemoryAddress (retval " + kAddress + "* pVal) \"property MemoryAddress\"",
      "3 get MemorySize (retval long* pVal) \"property MemorySize\""}},
    {"VirtualDevDest", TKIND_COCLASS, CLSID_VirtualDevDest, "IVirtualDevDest Class", {}},
    {"CoWAVEFORMATEX", TKIND_COCLASS, CLSID_CoWAVEFORMATEX, "CoWAVEFORMATEX Class", {}},
    {"MemoryFile", TKIND_COCLASS, CLSID_MemoryFile, "MemoryFile Class", {}},
};

class TypeLibrary : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        ASSERT_HR(Register(), S_OK);
        ASSERT_HR(LoadRegTypeLib(LIBID_TOLVANELib, 1, 0, LOCALE_NEUTRAL, &library_), S_OK);
    }
    void TearDown() override {
        if (library_)
            library_->Release();
        ServerTest::TearDown();
    }
    ITypeLib* library_ = nullptr;
};

TEST_F(TypeLibrary, LibraryAttributes) {
    TLIBATTR* attr = nullptr;
    ASSERT_HR(library_->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, LIBID_TOLVANELib);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    EXPECT_EQ(attr->syskind, SYS_WIN32);
    library_->ReleaseTLibAttr(attr);
    BSTR name = nullptr, help = nullptr;
    ASSERT_HR(library_->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
    EXPECT_EQ(Narrow(name), "TOLVANELib");
    EXPECT_EQ(Narrow(help), "Tolvane 1.0 Type Library");
}

TEST_F(TypeLibrary, EveryTypeAndMemberAsPublished) {
    ASSERT_EQ(library_->GetTypeInfoCount(), kTypes.size());
    for (UINT i = 0; i < kTypes.size(); ++i) {
        const TypeCase& expected = kTypes[i];
        SCOPED_TRACE(expected.name);
        ITypeInfo* info = nullptr;
        ASSERT_HR(library_->GetTypeInfo(i, &info), S_OK);
        BSTR name = nullptr, help = nullptr;
        info->GetDocumentation(MEMBERID_NIL, &name, &help, nullptr, nullptr);
        EXPECT_EQ(Narrow(name), expected.name);
        EXPECT_EQ(Narrow(help), expected.help);
        TYPEATTR* attr = nullptr;
        ASSERT_HR(info->GetTypeAttr(&attr), S_OK);
        EXPECT_EQ(attr->typekind, expected.kind);
        EXPECT_EQ(attr->guid, expected.guid);
        if (expected.kind == TKIND_INTERFACE) {
            EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
            EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FOLEAUTOMATION);
            EXPECT_EQ(attr->cbSizeVft, (7 + expected.members.size()) * sizeof(void*));
        }
        if (expected.kind == TKIND_COCLASS) {
            EXPECT_EQ(attr->wTypeFlags & (TYPEFLAG_FCANCREATE | TYPEFLAG_FAGGREGATABLE),
                      TYPEFLAG_FCANCREATE | TYPEFLAG_FAGGREGATABLE);
        }
        std::vector<std::string> members;
        for (UINT f = 0; f < attr->cFuncs; ++f) {
            FUNCDESC* desc = nullptr;
            ASSERT_HR(info->GetFuncDesc(f, &desc), S_OK);
            members.push_back(MemberText(info, *desc));
            if (expected.kind == TKIND_INTERFACE) {
                EXPECT_EQ(desc->oVft, SHORT((7 + f) * sizeof(void*)));
            }
            info->ReleaseFuncDesc(desc);
        }
        EXPECT_EQ(members, expected.members);
        info->ReleaseTypeAttr(attr);
        info->Release();
    }
}

TEST_F(TypeLibrary, StreamModeValuesAndClassInterfaces) {
    ITypeInfo* info = nullptr;
    ASSERT_HR(library_->GetTypeInfo(1, &info), S_OK);
    for (UINT i = 0; i < 2; ++i) {
        VARDESC* var = nullptr;
        ASSERT_HR(info->GetVarDesc(i, &var), S_OK);
        BSTR name = nullptr;
        info->GetDocumentation(var->memid, &name, nullptr, nullptr, nullptr);
        EXPECT_EQ(Narrow(name), i == 0 ? "MultiThreaded" : "SingleThreaded");
        EXPECT_EQ(var->lpvarValue->vt, VT_I4);
        EXPECT_EQ(var->lpvarValue->lVal, LONG(i));
        info->ReleaseVarDesc(var);
    }
    info->Release();

    struct Implemented {
        const CLSID& clsid;
        const char* interface;
        const char* source;
    };
    const Implemented classes[] = {
        {CLSID_VirtualDevSource, "IVirtualDevSource", "_IVirtualDevSourceEvents"},
        {CLSID_VirtualDevDest, "IVirtualDevDest", "_IIVirtualDevDestEvents"},
        {CLSID_CoWAVEFORMATEX, "IWAVEFORMATEX", nullptr},
        {CLSID_MemoryFile, "IMemoryFile", nullptr},
    };
    for (const Implemented& c : classes) {
        SCOPED_TRACE(c.interface);
        ASSERT_HR(library_->GetTypeInfoOfGuid(c.clsid, &info), S_OK);
        std::vector<std::string> seen;
        for (UINT i = 0;; ++i) {
            HREFTYPE ref = 0;
            INT flags = 0;
            if (info->GetRefTypeOfImplType(i, &ref) != S_OK)
                break;
            info->GetImplTypeFlags(i, &flags);
            ITypeInfo* target = nullptr;
            ASSERT_HR(info->GetRefTypeInfo(ref, &target), S_OK);
            BSTR name = nullptr;
            target->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
            target->Release();
            seen.push_back(Narrow(name) + (flags == IMPLTYPEFLAG_FDEFAULT ? " default"
                                           : flags == (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE)
                                               ? " default source"
                                               : " ?"));
        }
        std::vector<std::string> expected = {std::string(c.interface) + " default"};
        if (c.source)
            expected.push_back(std::string(c.source) + " default source");
        EXPECT_EQ(seen, expected);
        info->Release();
    }
}

} // namespace
} // namespace server_test
