// What the wave API's tests share: the registry's driver list set to fake
// drivers, the fakes' records, and PCM formats. The wave API loads its drivers
// once per process, so each test case runs in a process of its own (as CTest
// runs them) and sets the list before its first wave call.
#pragma once

#include "support/test_root.h"
#include "support/wave_images.h"

#include <platform/wave.h>
#include <platform/win32.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace wave_test {

// One message to a fake driver's entry point (wave_fake_driver.cpp).
struct FakeCallRecord {
    char entry; // 'o' wodMessage, 'i' widMessage, 'm' mxdMessage
    UINT device, message;
    DWORD_PTR user, p1, p2;
    DWORD_PTR stored;
};

inline constexpr char kDriversKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";

inline std::string FakePath(const std::string& file) {
    return test_support::TestDirectory() + "/modules/" + file;
}

// Replaces the whole list: every "waveN" and "mixerN" value goes, then the
// given ones are set (value name, module).
inline void SetDriverList(const std::vector<std::pair<std::string, std::string>>& values) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDriversKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    for (const char* prefix : {"wave", "mixer"})
        for (int number = 1; number <= 9; ++number)
            RegDeleteValueA(key, (prefix + std::to_string(number)).c_str());
    for (const auto& [name, module] : values)
        ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(module.c_str()),
                                 DWORD(module.size() + 1)),
                  ERROR_SUCCESS);
    RegCloseKey(key);
}

// The lines a fake driver wrote to its log in the root.
inline std::vector<std::string> LogOf(const std::string& module) {
    std::vector<std::string> lines;
    std::ifstream in(test_support::RootPath() + "/" + module + ".log");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The records of a loaded fake driver.
class Fake {
public:
    explicit Fake(const char* module) {
        HMODULE handle = GetModuleHandleA(module);
        EXPECT_NE(handle, nullptr) << module << " is not loaded";
        count_ = reinterpret_cast<size_t (*)()>(GetProcAddress(handle, "FakeCallCount"));
        call_ = reinterpret_cast<FakeCallRecord (*)(size_t)>(GetProcAddress(handle, "FakeCall"));
    }

    std::vector<FakeCallRecord> Calls() const {
        std::vector<FakeCallRecord> calls;
        for (size_t i = 0, n = count_ ? count_() : 0; i < n; ++i)
            calls.push_back(call_(i));
        return calls;
    }

    FakeCallRecord Last() const { return call_(count_() - 1); }

    // The last call of one message.
    FakeCallRecord LastOf(UINT message) const {
        std::vector<FakeCallRecord> calls = Calls();
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->message == message)
                return *it;
        ADD_FAILURE() << "message " << message << " never came";
        return {};
    }

private:
    size_t (*count_)() = nullptr;
    FakeCallRecord (*call_)(size_t) = nullptr;
};

} // namespace wave_test
