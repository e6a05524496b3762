// Registration with the registration program, as a person does it, and the
// objects created by ProgID in a fresh process afterwards.
#include "server_fixture.h"

#include "support/results.h"

#include <support/process.h>
#include <support/test_root.h>

namespace server_test {
namespace {

using test_support::ProgramPath;

// The registry is the only link between the programs run here: the same client fails, succeeds
// after another process has registered the server, and fails again once it is unregistered.
TEST(Registration, ThenAFreshProcessCreatesByProgId) {
    auto before =
        test_support::Run(test_support::TestDirectory() + "/com_client", {"Tolvane.MemoryFile"});
    EXPECT_EQ(before.exitCode, 1);
    // 0x800401F3 is CO_E_CLASSSTRING, the error for a ProgID that the registry does not know.
    EXPECT_NE(before.out.find("CLSIDFromProgID 0x800401F3"), std::string::npos) << before.out;

    auto registered = test_support::Run(ProgramPath("regserver"), {"Tolvane.dll"});
    ASSERT_EQ(registered.exitCode, 0) << registered.err;
    EXPECT_NE(registered.out.find("Registered "), std::string::npos);
    EXPECT_NE(registered.out.find("/Tolvane.dll."), std::string::npos);

    auto created =
        test_support::Run(test_support::TestDirectory() + "/com_client", {"Tolvane.MemoryFile"});
    EXPECT_EQ(created.exitCode, 0) << created.out;
    // Type 3 is VT_I4, and a memory file that has loaded nothing has size 0.
    EXPECT_NE(created.out.find("MemorySize dispid 3: 0x00000000 vt 3 value 0"), std::string::npos)
        << created.out;

    // The type library is looked up by its identifier instead of a file name, so this passes only
    // if registration recorded the library too.
    auto dump = test_support::Run(ProgramPath("tlbdump"),
                                  {"--registered", "{5D1E0C3B-7A42-4F19-8E6D-2B90C4A71F03}"});
    EXPECT_EQ(dump.exitCode, 0);
    EXPECT_NE(dump.out.find("HRESULT PlayFromMemory([in] "), std::string::npos);

    auto removed = test_support::Run(ProgramPath("regserver"), {"--unregister", "Tolvane.dll"});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    auto after =
        test_support::Run(test_support::TestDirectory() + "/com_client", {"Tolvane.MemoryFile"});
    EXPECT_EQ(after.exitCode, 1);
    // Unregistering must leave no wave2 driver entry behind either.
    EXPECT_EQ(server_test::DriverValue("Drivers32", "wave2"), "<missing>");
}

// The exit codes form a contract: 0 for help, 1 when the named module cannot be used, 2 when
// regserver gets no arguments.
TEST(Registration, TheProgramSaysWhatWentWrong) {
    auto help = test_support::Run(ProgramPath("regserver"), {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: regserver"), std::string::npos);
    auto missing = test_support::Run(ProgramPath("regserver"), {"/no/such/module.dll"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot load /no/such/module.dll"), std::string::npos);
    // This module is found and loaded but lacks the export, so its message has to differ from the
    // one for a module that cannot be loaded.
    auto noEntry = test_support::Run(ProgramPath("regserver"), {"wdmaud.drv"});
    EXPECT_EQ(noEntry.exitCode, 1);
    EXPECT_NE(noEntry.err.find("has no DllRegisterServer"), std::string::npos) << noEntry.err;
    EXPECT_EQ(test_support::Run(ProgramPath("regserver"), {}).exitCode, 2);
    EXPECT_EQ(test_support::Run(ProgramPath("tlbdump"), {"/no/such/module.dll"}).exitCode, 1);
}

} // namespace
} // namespace server_test

namespace server_test {
namespace {

// Writes a class's server path by hand, which lets a test point a class at a module of its choice
// without running that module's registration. The path goes into the key's default value, and the
// stored size counts the terminating zero.
void WriteServerPath(const std::string& clsid, const std::string& path) {
    HKEY key = nullptr;
    std::string name = "CLSID\\" + clsid + "\\InprocServer32";
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, name.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   DWORD(path.size() + 1));
    RegCloseKey(key);
}

TEST(Activation, FromTheRegistryToTheModuleAndBack) {
    ASSERT_HR(CoInitialize(nullptr), S_OK);
    const CLSID missing = {0xA1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    const CLSID noEntry = {0xA2, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
    WriteServerPath("{000000A1-0000-0000-0000-000000000001}", "/no/such/server.dll");
    WriteServerPath("{000000A2-0000-0000-0000-000000000002}",
                    test_support::TestDirectory() + "/modules/Counter.dll");
    void* object = &object;
    EXPECT_HR(CoGetClassObject(missing, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &object),
              CO_E_DLLNOTFOUND);
    EXPECT_HR(CoCreateInstance(noEntry, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
              CO_E_ERRORINDLL);
    EXPECT_EQ(object, nullptr);
    EXPECT_HR(CoGetClassObject(CLSID_MemoryFile, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                               &object),
              REGDB_E_CLASSNOTREG);

    ASSERT_EQ(test_support::Run(test_support::ProgramPath("regserver"), {"Tolvane.dll"}).exitCode,
              0);
    LPOLESTR progId = nullptr;
    ASSERT_HR(ProgIDFromCLSID(CLSID_VirtualDevSource, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), u"Pardalix.VirtualDevSource.1");
    CoTaskMemFree(progId);
    EXPECT_HR(ProgIDFromCLSID(missing, &progId), REGDB_E_CLASSNOTREG);

    // The server stays loaded while an object lives, and goes when unused.
    IMemoryFile* file = nullptr;
    ASSERT_HR(CoCreateInstance(CLSID_MemoryFile, nullptr, CLSCTX_ALL, IID_IMemoryFile,
                               reinterpret_cast<void**>(&file)),
              S_OK);
    CoFreeUnusedLibraries();
    EXPECT_NE(GetModuleHandleA("Tolvane.dll"), nullptr);
    file->Release();
    CoFreeUnusedLibraries();
    EXPECT_EQ(GetModuleHandleA("Tolvane.dll"), nullptr);
    CoUninitialize();
}

} // namespace
} // namespace server_test
