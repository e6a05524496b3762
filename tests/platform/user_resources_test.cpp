// Resources that modules (and programs) carry, found through the module handle.
#include "user_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Copies a resource by its reported size rather than up to a zero byte, so binary data with zeros
// in it stays whole. A null data pointer gives an empty string, which looks the same as an empty
// resource; callers check the resource handle first.
std::string Data(HMODULE module, HRSRC resource) {
    auto* data = static_cast<const char*>(LockResource(LoadResource(module, resource)));
    return data ? std::string(data, SizeofResource(module, resource)) : std::string();
}

TEST(Resources, AreFoundByIntegerOrStringTypeAndName) {
    HMODULE module = user_test::TestModule();
    ASSERT_NE(module, nullptr);
    struct Case {
        LPCSTR type;
        LPCSTR name;
        const char* begins; // the start of the data
    };
    // An integer id and its "#" spelling must lead to the same resource, as with 102 and "#102".
    // MAKEINTRESOURCEA(5) is the numeric form of RT_DIALOG, and "registry" shows that type names
    // ignore case.
    const Case cases[] = {
        {RT_DIALOG, MAKEINTRESOURCEA(102), "// The sound card settings dialog"},
        {RT_DIALOG, "#102", "// The sound card settings dialog"},
        {MAKEINTRESOURCEA(5), "named", "/* A dialog under a name"},
        {"REGISTRY", MAKEINTRESOURCEA(101), "HKCR\n{\n    NoRemove CLSID\n}\n"},
        {"registry", "#101", "HKCR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.begins);
        HRSRC resource = FindResourceA(module, c.name, c.type);
        ASSERT_NE(resource, nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(Data(module, resource).rfind(c.begins, 0), 0u);
    }
    HRSRC text = FindResourceA(module, MAKEINTRESOURCEA(101), "REGISTRY");
    const char* script = static_cast<const char*>(LockResource(LoadResource(module, text)));
    // strlen needs the zero byte that follows the data, and the two lengths agree only if the
    // script itself contains none.
    EXPECT_EQ(strlen(script), SizeofResource(module, text)) << "a zero byte follows, uncounted";
}

TEST(Resources, KeepBinaryDataByteForByte) {
    HMODULE module = user_test::TestModule();
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(1), "TYPELIB");
    ASSERT_NE(resource, nullptr);
    std::string data = Data(module, resource);
    ASSERT_EQ(data.size(), 256u);
    // The resource holds the values 0 to 255 in order, so a changed line ending or a cut at a zero
    // byte would show up. The cast is needed where char is signed: byte 200 would otherwise
    // compare as -56.
    for (size_t at = 0; at < data.size(); ++at)
        ASSERT_EQ(static_cast<unsigned char>(data[at]), at);
}

TEST(Resources, OfTheProgramAreFoundWithoutAModuleHandle) {
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(7), RT_RCDATA);
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(Data(nullptr, resource), "carried by the test program\n");
    EXPECT_EQ(Data(GetModuleHandleA(nullptr), resource), "carried by the test program\n");
}

TEST(Resources, MissingOnesAndForeignHandlesAreReported) {
    HMODULE module = user_test::TestModule();
    struct Case {
        HMODULE module;
        LPCSTR type;
        LPCSTR name;
        DWORD error;
    };
    // Each row fails at a different stage, and the error tells which: an unknown type, a known
    // type without that name, a module without resource data, or a value that is no module handle.
    // A lone "#" has no digits and counts as a name that is not found.
    const Case cases[] = {
        {module, "NOSUCHTYPE", MAKEINTRESOURCEA(1), ERROR_RESOURCE_TYPE_NOT_FOUND},
        {module, RT_DIALOG, MAKEINTRESOURCEA(999), ERROR_RESOURCE_NAME_NOT_FOUND},
        {module, RT_DIALOG, "#", ERROR_RESOURCE_NAME_NOT_FOUND},
        {GetModuleHandleA("kernel32"), RT_DIALOG, MAKEINTRESOURCEA(102),
         ERROR_RESOURCE_DATA_NOT_FOUND},
        {HMODULE(0x1000), RT_DIALOG, MAKEINTRESOURCEA(102), ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(FindResourceA(c.module, c.name, c.type), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // This handle is valid for the test module. Passing null as the module means the program, so
    // the load must fail although the resource exists.
    HRSRC dialog = FindResourceA(module, MAKEINTRESOURCEA(102), RT_DIALOG);
    EXPECT_EQ(LoadResource(nullptr, dialog), nullptr) << "the handle is not the program's";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    // The address of a local variable stands for a handle that no lookup returned. Zero is the
    // failure result here, with the reason in GetLastError.
    EXPECT_EQ(SizeofResource(module, HRSRC(&dialog)), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

} // namespace
