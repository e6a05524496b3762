// The registrar and type library registration: what scripts write and take
// out, scripts it cannot parse, and failures part-way that leave the
// registry as it was.
#include <atl/atl.h>
#include <platform/config.h>
#include <platform/registrar.h>
#include <platform/type_library.h>
#include <platform/win32.h>
#include <support/test_root.h>

#include "support/results.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using platform::com::RunRegistryScript;

// Runs registry scripts and type library registration, then reads the registry back to see what
// they left. This helper turns a value into text, with distinct answers for a missing key, a
// missing value and a number, so one string comparison covers each state. The registrar tests
// enter and take out a script, break it and make it fail half-way, and the module test drives such
// scripts through CComModule. The type library tests build a small library in memory, write it as
// text, parse it again and register it from a file.
std::string Value(HKEY root, const std::string& path, const char* name = "") {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return "<no key>";
    char data[512] = {};
    // One byte of the zeroed buffer is held back, so data stored without a terminator still ends
    // in one. Data longer than 511 bytes fails the query and reads as "<no value>".
    DWORD size = sizeof data - 1, type = 0;
    LSTATUS status =
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return "<no value>";
    if (type == REG_DWORD)
        return "dword " + std::to_string(*reinterpret_cast<DWORD*>(data));
    return data;
}

// A doubled quote stands for a single one, so 'Thing''s Class' is stored as Thing's Class.
// %MODULE% is replaced from the variables passed to the run, and d '0x10' enters the number 16. An
// entry marked val is a value of the enclosing key, while the others are subkeys.
const char kScript[] = R"(HKCR
{
	Maker.Thing.1 = s 'Thing Class'
	{
		CLSID = s '{11111111-2222-3333-4444-555555555555}'
	}
	NoRemove CLSID
	{
		ForceRemove {11111111-2222-3333-4444-555555555555} = s 'Thing''s Class'
		{
			ForceRemove 'Programmable'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Apartment'
				val Weight = d '0x10'
			}
		}
	}
}
)";

// Must name the same class id as kScript, or the checks below would look at a key the script never
// touches.
const std::string kClassKey = "CLSID\\{11111111-2222-3333-4444-555555555555}";

TEST(Registrar, EntersAndTakesOutWhatTheScriptSays) {
    std::string error;
    // The path holds a single quote on purpose: a substituted variable must not end the quoted
    // string around it.
    ASSERT_HR(RunRegistryScript(kScript, {{"MODULE", "/opt/it's/Thing.dll"}}, true, &error), S_OK)
        << error;
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "Maker.Thing.1"), "Thing Class");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "Maker.Thing.1\\CLSID"),
              "{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, kClassKey), "Thing's Class");
    // The answer "<no value>" rather than "<no key>" shows that the key was made, only without a
    // default value.
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, kClassKey + "\\Programmable"), "<no value>");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, kClassKey + "\\InprocServer32"), "/opt/it's/Thing.dll");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, kClassKey + "\\InprocServer32", "ThreadingModel"),
              "Apartment");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, kClassKey + "\\InprocServer32", "Weight"), "dword 16");

    // ForceRemove replaces the class key whole: a stray key goes.
    HKEY stray = nullptr;
    RegCreateKeyExA(HKEY_CLASSES_ROOT, (kClassKey + "\\Stray").c_str(), 0, nullptr, 0, KEY_WRITE,
                    nullptr, &stray, nullptr);
    RegCloseKey(stray);
    // This run also passes no error string, which is allowed.
    ASSERT_HR(RunRegistryScript(kScript, {{"MODULE", "/b"}}, true, nullptr), S_OK);
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, kClassKey + "\\Stray"), "<no key>");

    HKEY other = nullptr;
    // A second class beside the script's own; it must survive when the script is taken out.
    RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{OTHER}", 0, nullptr, 0, KEY_WRITE, nullptr, &other,
                    nullptr);
    RegCloseKey(other);
    // With false the same script runs as a removal.
    ASSERT_HR(RunRegistryScript(kScript, {{"MODULE", "/b"}}, false, nullptr), S_OK);
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "Maker.Thing.1"), "<no key>");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, kClassKey), "<no key>");
    EXPECT_NE(Value(HKEY_CLASSES_ROOT, "CLSID\\{OTHER}"), "<no key>") << "NoRemove keeps CLSID";
    EXPECT_HR(RunRegistryScript(kScript, {{"MODULE", "/b"}}, false, nullptr), S_OK)
        << "taking out what is not there is no failure";
}

TEST(Registrar, ScriptsItCannotParseWriteNothing) {
    struct Case {
        const char* label;
        const char* script;
        // A fragment to search for in the message, not the whole message.
        const char* error;
    };
    const Case cases[] = {
        {"unclosed block", "HKCR\n{\n  A = s 'x'\n  {\n", "missing '}'"},
        {"unknown root", "HKXX\n{\n}\n", "expected a root key"},
        {"unknown value type", "HKCR\n{\n  A = q 'x'\n}\n", "line 7: unknown value type 'q'"},
        {"unknown variable", "HKCR\n{\n  A = s '%WHERE%'\n}\n", "unknown variable %WHERE%"},
        {"a d value that is no number", "HKCR\n{\n  A { val N = d 'many' }\n}\n", "32-bit number"},
        {"unclosed quote", "HKCR\n{\n  A = s 'x\n}\n", "not closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string script = std::string("HKCR\n{\n  Written = s 'early'\n}\n") + c.script;
        std::string error;
        EXPECT_HR(RunRegistryScript(script, {}, true, &error), DISP_E_EXCEPTION);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "Written"), "<no key>");
        IErrorInfo* info = nullptr;
        // A failed run must also leave an error object for the thread. Fetching it clears it, so
        // the next row cannot pass on the one left here, and the caller has to release it.
        ASSERT_HR(GetErrorInfo(0, &info), S_OK);
        info->Release();
    }
}

TEST(Registrar, AFailurePartWayPutsBackWhatWasThere) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "Kept\\Inner", 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const char old[] = "old";
    RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(old), sizeof old);
    RegCloseKey(key);
    // Makes the HKLM part of the script fail, after the HKCR part has had its turn.
    ASSERT_TRUE(platform::config::Set("registry.hklm_readonly", "1"));
    // By the time HKLM is refused, the script has replaced Kept, losing Inner with it, and added
    // Fresh. Putting things back therefore means restoring a deleted subtree as well as removing
    // new keys.
    const char script[] = "HKCR\n{\n  ForceRemove Kept = s 'new'\n  Fresh = s 'x'\n}\n"
                          "HKLM\n{\n  Software\n  {\n    Denied = s 'x'\n  }\n}\n";
    EXPECT_HR(RunRegistryScript(script, {}, true, nullptr), E_ACCESSDENIED);
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "Kept\\Inner"), "old");
    // Kept had no default value before the run, so the text 'new' must be gone as well.
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "Kept"), "<no value>");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "Fresh"), "<no key>");
}

// A module whose second class cannot register: the first class's keys and
// the type library stay out.
HRESULT RegisterFirst(BOOL registering) {
    // The direction is passed on, so the module can use the same function to take the keys out
    // again.
    return RunRegistryScript("HKCR\n{\n  First.Class = s 'first'\n}\n", {}, registering != FALSE,
                             nullptr);
}
// The quote is never closed, so this fails to parse whatever it is asked to do.
HRESULT RegisterSecond(BOOL) {
    return RunRegistryScript("HKCR\n{\n  Second = s 'broken\n}\n", {}, true, nullptr);
}

TEST(ServerModule, RegistrationIsAllOrNothing) {
    const CLSID first = {1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}},
                second = {2, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
    // The entry of nulls ends the map. The working class stands first, so its keys have been dealt
    // with by the time the second one fails.
    platform::atl::_ATL_OBJMAP_ENTRY map[] = {
        {&first, &RegisterFirst, nullptr, nullptr, nullptr},
        {&second, &RegisterSecond, nullptr, nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    platform::atl::CComModule module;
    module.Init(map, nullptr, nullptr);
    EXPECT_HR(module.RegisterServer(FALSE), DISP_E_EXCEPTION);
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "First.Class"), "<no key>");
    // The module reads the map in place, so changing the entry after Init is enough to let the
    // registration succeed.
    map[1].pfnUpdateRegistry = &RegisterFirst;
    EXPECT_HR(module.RegisterServer(FALSE), S_OK);
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "First.Class"), "first");
    module.Term();
}

// Builds one dual interface with one function and one optional parameter. The quotes, the
// non-ASCII letters, the trailing space and the newline are there to test the escaping in the text
// form. The major version keeps its default, and the registration test relies on that being 1.
platform::typelib::Library SmallLibrary(WORD minor) {
    platform::typelib::Library library;
    library.guid = {0xABCDEF01, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    library.minor = minor;
    library.name = u"SmallLib";
    library.help = u"Small \"quoted\" library, ünïcode ";
    platform::typelib::Type& type = library.types.emplace_back();
    type.kind = TKIND_INTERFACE;
    type.guid = {0xABCDEF02, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    type.flags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION;
    type.base = u"IDispatch";
    type.name = u"ISmall";
    platform::typelib::Function& f = type.functions.emplace_back();
    f.memid = 1;
    f.name = u"Go";
    f.result = {VT_HRESULT, 0, u""};
    platform::typelib::Param& p = f.params.emplace_back();
    p.name = u"Where";
    p.type = {VT_BSTR, 0, u""};
    p.flags = PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT;
    p.defaultVt = VT_BSTR;
    p.defaultText = u"here\n";
    return library;
}

TEST(TypeLibraryText, RoundTripsEveryCharacter) {
    std::string text = platform::typelib::WriteText(SmallLibrary(0));
    platform::typelib::Library read;
    std::string error;
    ASSERT_TRUE(platform::typelib::ReadText(text, &read, &error)) << error;
    EXPECT_EQ(read.help, u"Small \"quoted\" library, ünïcode ");
    EXPECT_EQ(read.types.at(0).functions.at(0).params.at(0).defaultText, u"here\n");
    // Writing the parsed library again and comparing the text catches a lost field that the two
    // checks above do not name.
    EXPECT_EQ(platform::typelib::WriteText(read), text);
}

TEST(TypeLibraryText, MalformedTextIsRefusedWithItsLine) {
    // Most rows append one bad line to this sound text, so nothing else can cause the refusal. The
    // row with a parameter before any function cannot do so, because this text already has a
    // function; it spells out its own three lines and fails on the fourth.
    const std::string good = platform::typelib::WriteText(SmallLibrary(0));
    struct Case {
        const char* label;
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"no header", "library x\n", "line 1: not a type library"},
        {"unknown keyword", good + "banana 1\n", "unknown keyword 'banana'"},
        {"param before any function",
         "typelib 1\nlibrary {ABCDEF01-0001-0002-0304-05060708090A} 1 0 0 1 0 \"L\" \"\"\n"
         "type 3 {ABCDEF02-0001-0002-0304-05060708090A} 0 \"IDispatch\" \"I\" \"\"\n"
         "param 1 8 0 \"\" 0 0 \"\" \"x\"\n",
         "line 4: 'param' before any function"},
        {"unresolved type", good + "function 2 1 1 0 29 0 \"IMissing\" \"Bad\" \"\"\n",
         "unknown result type"},
        {"unterminated quote", good + "constant 1 \"open\n", "malformed"},
        {"number out of range", good + "function 2 99 1 0 25 0 \"\" \"Bad\" \"\"\n", "malformed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        platform::typelib::Library read;
        std::string error;
        EXPECT_FALSE(platform::typelib::ReadText(c.text, &read, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(TypeLibraryRegistration, LoadRegisterFindAndRemove) {
    std::string path = test_support::InRoot("small.tlb");
    // Minor version 2 makes this library 1.2, which the lookups below depend on.
    std::ofstream(path) << platform::typelib::WriteText(SmallLibrary(2));
    // Widening byte by byte is right only while the path is plain ASCII.
    std::u16string wide(path.begin(), path.end());
    ITypeLib* library = nullptr;
    EXPECT_HR(LoadTypeLib(u"/no/such.tlb", &library), TYPE_E_CANTLOADLIBRARY);
    std::string garbage = test_support::InRoot("garbage.tlb");
    // The header is valid and the next line is not, so the load gets as far as parsing. That gives
    // a different code from a file that is not there.
    std::ofstream(garbage) << "typelib 1\nnonsense\n";
    std::u16string garbageWide(garbage.begin(), garbage.end());
    EXPECT_HR(LoadTypeLib(garbageWide.c_str(), &library), TYPE_E_INVDATAREAD);
    ASSERT_HR(LoadTypeLib(wide.c_str(), &library), S_OK);
    ASSERT_HR(RegisterTypeLib(library, wide.c_str(), nullptr), S_OK);
    // The library object goes before the lookups, so they have to find it through the registry.
    library->Release();

    const GUID libid = {0xABCDEF01, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "Interface\\{ABCDEF02-0001-0002-0304-05060708090A}"),
              "ISmall");
    // This is the class id of the standard automation marshaler, entered for an interface flagged
    // as dual and automation compatible.
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT,
                    "Interface\\{ABCDEF02-0001-0002-0304-05060708090A}\\ProxyStubClsid32"),
              "{00020424-0000-0000-C000-000000000046}");
    ITypeLib* found = nullptr;
    // A lookup needs the same major version and at least the minor version asked for: 1.2 serves
    // 1.0, but neither 1.3 nor 2.0.
    EXPECT_HR(LoadRegTypeLib(libid, 1, 0, 0, &found), S_OK) << "1.2 serves who asks for 1.0";
    if (found)
        found->Release();
    EXPECT_HR(LoadRegTypeLib(libid, 1, 3, 0, &found), TYPE_E_LIBNOTREGISTERED);
    EXPECT_HR(LoadRegTypeLib(libid, 2, 0, 0, &found), TYPE_E_LIBNOTREGISTERED);

    // Removal names the exact version, 1.2, and takes out the interface keys along with the
    // library's own.
    EXPECT_HR(UnRegisterTypeLib(libid, 1, 2, 0, SYS_WIN32), S_OK);
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "Interface\\{ABCDEF02-0001-0002-0304-05060708090A}"),
              "<no key>");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "TypeLib\\{ABCDEF01-0001-0002-0304-05060708090A}"),
              "<no key>");
    // Unlike taking out a script, removing a library that is not registered is an error.
    EXPECT_HR(UnRegisterTypeLib(libid, 1, 2, 0, SYS_WIN32), TYPE_E_REGISTRYACCESS);
}

} // namespace
