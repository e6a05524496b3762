// CoCreateInstance: the built-in classes and every way a creation fails.
#include "com/live_objects.h"
#include "support/test_root.h"

#include "support/results.h"

#include <platform/mmdeviceapi.h>
#include <platform/registry.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// Drives CoCreateInstance through its successes and its failures. A table gives class, outer
// object, context and interface for each call, and one loop checks the returned code, the out
// pointer and the count of live objects. A second test cuts a real module short, registers the
// copy under the class id that the table needs unregistered, and takes the key out again at the
// end. Both run on a fixture that pairs CoInitialize with CoUninitialize.
constexpr CLSID kUnknownClass = {
    0x12345678, 0x9ABC, 0xDEF0, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}};

class Creation : public testing::Test {
protected:
    void SetUp() override { ASSERT_HR(CoInitialize(nullptr), S_OK); }
    void TearDown() override { CoUninitialize(); }
};

struct CreateCase {
    const char* label;
    // Held by reference, so a row may only name an id that outlives the table, as the constants
    // used here do.
    const CLSID& clsid;
    bool outer;
    DWORD context;
    const IID& iid;
    HRESULT expected;
};

TEST_F(Creation, BuiltInClassesAndFailures) {
    const CreateCase cases[] = {
        {"as the driver asks", CLSID_MMDeviceEnumerator, false, CLSCTX_ALL, IID_IMMDeviceEnumerator,
         S_OK},
        {"in-process, as IUnknown", CLSID_MMDeviceEnumerator, false, CLSCTX_INPROC_SERVER,
         IID_IUnknown, S_OK},
        {"not registered", kUnknownClass, false, CLSCTX_ALL, IID_IUnknown, REGDB_E_CLASSNOTREG},
        {"no in-process server asked for", CLSID_MMDeviceEnumerator, false,
         CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER, IID_IUnknown, REGDB_E_CLASSNOTREG},
        {"no server kind", CLSID_MMDeviceEnumerator, false, 0, IID_IUnknown, E_INVALIDARG},
        {"unknown context bit", CLSID_MMDeviceEnumerator, false, CLSCTX_ALL | 0x40000000,
         IID_IUnknown, E_INVALIDARG},
        {"aggregated", CLSID_MMDeviceEnumerator, true, CLSCTX_ALL, IID_IUnknown,
         CLASS_E_NOAGGREGATION},
        {"interface it lacks", CLSID_MMDeviceEnumerator, false, CLSCTX_ALL, IID_IPropertyStore,
         E_NOINTERFACE},
    };
    const long before = platform::com::LiveObjects();
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Starts out non-null, pointing at itself, so a failed creation passes only if the call
        // writes null to it.
        void* object = &object;
        // A class that refuses aggregation never calls the outer object.
        IUnknown* outer = c.outer ? reinterpret_cast<IUnknown*>(&object) : nullptr;
        EXPECT_HR(CoCreateInstance(c.clsid, outer, c.context, c.iid, &object), c.expected);
        if (c.expected == S_OK) {
            ASSERT_NE(object, nullptr);
            // A count of zero shows that the creation handed out exactly one reference.
            EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0u);
        } else {
            EXPECT_EQ(object, nullptr);
        }
        // Compared in every round, so a leaked object is reported under the label of the row that
        // leaked it.
        EXPECT_EQ(platform::com::LiveObjects(), before);
    }
    EXPECT_HR(
        CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr),
        E_POINTER);
}

// A damaged server module (here the automation server cut short) fails the
// creation with an answer, where mapping it would end the process.
TEST_F(Creation, ATruncatedServerModuleFailsTheCreation) {
    std::string whole = test_support::ReadFile(test_support::SystemDirectory() + "/Tolvane.dll");
    // The file must be longer than the cut, or substr would copy it whole and nothing would be
    // damaged.
    ASSERT_GT(whole.size(), 65536u);
    std::string cut = test_support::InRoot("Tolvane.dll");
    // The unnamed stream closes at the end of this statement, so the cut file is complete before
    // the creation reads it.
    std::ofstream(cut, std::ios::binary) << whole.substr(0, 65536);
    // This must spell kUnknownClass: the first two of its last eight bytes form the group 1234,
    // the other six form 56789ABCDEF0.
    const char* key = "CLSID\\{12345678-9ABC-DEF0-1234-56789ABCDEF0}\\InprocServer32";
    HKEY server = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_WRITE, nullptr, &server,
                              nullptr),
              ERROR_SUCCESS);
    // A null name sets the default value of the key, and the size counts the terminator.
    RegSetValueExA(server, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(cut.c_str()),
                   DWORD(cut.size() + 1));
    RegCloseKey(server);
    void* object = &object;
    EXPECT_HR(CoCreateInstance(kUnknownClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              CO_E_DLLNOTFOUND);
    EXPECT_EQ(object, nullptr);
    RegDeleteTreeA(HKEY_CLASSES_ROOT, "CLSID\\{12345678-9ABC-DEF0-1234-56789ABCDEF0}");
}

} // namespace
