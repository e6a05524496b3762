// The automation server as a host meets it: Tolvane.dll loaded by name from
// the system directory, registered in this test's fresh root, in a
// single-threaded apartment, with the scripted UI answering message boxes.
#pragma once

#include <gtest/gtest.h>
#include <platform/win32.h>
#include <tolvane/tolvane.h>

#include <string>
#include <vector>

namespace server_test {

class ServerTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Calls DllRegisterServer of the loaded server.
    HRESULT Register();
    template <class T> T Export(const char* name) {
        return reinterpret_cast<T>(GetProcAddress(module_, name));
    }

    HMODULE module_ = nullptr;
};

// A registry value of HKLM's CurrentVersion key ("Drivers32", "wave2"), or
// "<missing>".
std::string DriverValue(const char* key, const std::string& name);
void SetDriverValue(const char* key, const std::string& name, const std::string& value);
void DeleteDriverValue(const char* key, const std::string& name);

// Registers every free window class of baseName + 0 ... 999 for as long as
// it lives, so that an object made meanwhile finds none.
class WindowClassesTaken {
public:
    explicit WindowClassesTaken(const std::string& baseName);
    ~WindowClassesTaken();
    WindowClassesTaken(const WindowClassesTaken&) = delete;
    WindowClassesTaken& operator=(const WindowClassesTaken&) = delete;

private:
    std::vector<std::string> taken_;
};

} // namespace server_test
