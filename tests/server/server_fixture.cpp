#include <gtest/gtest.h>

#include "support/results.h"

#include "server_fixture.h"

#include <support/ui_log.h>

namespace server_test {
namespace {

std::string KeyOf(const char* key) {
    return std::string("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\") + key;
}

} // namespace

void ServerTest::SetUp() {
    test_support::ui::UseBackend("scripted");
    ASSERT_HR(CoInitialize(nullptr), S_OK);
    module_ = LoadLibraryA("Tolvane.dll");
    ASSERT_NE(module_, nullptr);
}

// This also runs after a failed SetUp, hence the null check. The fixture's own module reference
// goes first, so that COM can then drop the server if nothing uses it.
void ServerTest::TearDown() {
    if (module_)
        FreeLibrary(module_);
    CoFreeUnusedLibraries();
    CoUninitialize();
}

HRESULT ServerTest::Register() {
    auto registerServer = Export<LPFNREGISTERSERVER>("DllRegisterServer");
    return registerServer ? registerServer() : E_FAIL;
}

std::string DriverValue(const char* key, const std::string& name) {
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KeyOf(key).c_str(), 0, KEY_QUERY_VALUE, &handle) !=
        ERROR_SUCCESS)
        return "<missing>";
    char data[512] = {};
    // One byte is held back, so the zeroed end of the buffer terminates a value stored without its
    // zero. A value over 511 bytes fails the query and reads as "<missing>".
    DWORD size = sizeof data - 1, type = 0;
    LSTATUS status = RegQueryValueExA(handle, name.c_str(), nullptr, &type,
                                      reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(handle);
    return status == ERROR_SUCCESS ? std::string(data) : "<missing>";
}

void SetDriverValue(const char* key, const std::string& name, const std::string& value) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, KeyOf(key).c_str(), 0, nullptr, 0, KEY_WRITE,
                              nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(handle, name.c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(handle);
}

// A key or value that is not there is accepted silently, so this can serve as cleanup.
void DeleteDriverValue(const char* key, const std::string& name) {
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KeyOf(key).c_str(), 0, KEY_SET_VALUE, &handle) ==
        ERROR_SUCCESS) {
        RegDeleteValueA(handle, name.c_str());
        RegCloseKey(handle);
    }
}

WindowClassesTaken::WindowClassesTaken(const std::string& baseName) {
    for (int index = 0; index < 1000; ++index) {
        std::string name = baseName + std::to_string(index);
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = name.c_str();
        if (RegisterClassA(&windowClass)) // not those that objects hold
            taken_.push_back(name);
    }
}

WindowClassesTaken::~WindowClassesTaken() {
    for (const std::string& name : taken_)
        UnregisterClassA(name.c_str(), GetModuleHandleA(nullptr));
}

} // namespace server_test
