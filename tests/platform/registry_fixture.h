// Each registry test works in a key of its own, HKCU\Software\Tests\<test>,
// deleted again afterwards.
#pragma once

#include <platform/win32.h>

#include <gtest/gtest.h>

#include <string>

namespace registry_test {

inline std::string TestKeyPath() {
    return std::string("Software\\Tests\\") +
           testing::UnitTest::GetInstance()->current_test_info()->name();
}

// The test's key, created and open with every right.
class RegistryTestKey : public testing::Test {
protected:
    void SetUp() override {
        path_ = TestKeyPath();
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        RegCloseKey(key_);
        RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
    }

    std::string path_;
    HKEY key_ = nullptr;
};

} // namespace registry_test
