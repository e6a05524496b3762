#include "machine.h"

#include "support/card_choice.h"
#include "support/ui_log.h"

#include <platform/config.h>

#include <gtest/gtest.h>

namespace driver_test {
namespace {

HKEY SettingsRoot() {
    // Read afresh at each call, so a new pose moves the key at once: 5 gives HKLM, 6 gives HKCU,
    // and with no pose set the default of 6 applies.
    return platform::config::Number("version.major", 6) < 6 ? HKEY_LOCAL_MACHINE
                                                            : HKEY_CURRENT_USER;
}

} // namespace

void PoseAs(int major, int minor) {
    platform::config::Set("version.major", std::to_string(major));
    platform::config::Set("version.minor", std::to_string(minor));
    test_support::ui::UseBackend("scripted");
}

platform::cards::Card AddCard(const std::string& name, bool play, bool record,
                              const std::string& source, const std::string& sink, DWORD speed) {
    platform::cards::CardSettings settings;
    settings.friendlyName = name;
    settings.play = play;
    settings.record = record;
    settings.source = source;
    settings.sink = sink;
    settings.speed = speed;
    platform::cards::Card card;
    EXPECT_EQ(platform::cards::AddCard(settings, &card), ERROR_SUCCESS) << name;
    return card;
}

void StoreChoice(bool playback, const std::string& path, const std::string& name) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(SettingsRoot(), test_support::kChoiceKey, 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    auto set = [&](const char* value, const std::string& text) {
        RegSetValueExA(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       DWORD(text.size() + 1));
    };
    test_support::ChoiceValues values = test_support::ChoiceValueNames(playback);
    set(values.devicePath, path);
    set(values.friendlyName, name);
    RegCloseKey(key);
}

std::string StoredValue(const char* name) {
    char text[1024] = {};
    DWORD size = sizeof text - 1;
    HKEY key = nullptr;
    if (RegOpenKeyExA(SettingsRoot(), test_support::kChoiceKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<missing>";
    LONG status =
        RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::string(text) : "<missing>";
}

void RegisterDriver() {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                            "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32", 0,
                            KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    const char name[] = "Morlenk.DLL";
    RegSetValueExA(key, "wave2", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof name);
    RegCloseKey(key);
}

HMODULE Driver() {
    // The static keeps the first result, so a failed load is not tried again and fails the check
    // at each call.
    static HMODULE driver = LoadLibraryA("Morlenk.DLL");
    EXPECT_NE(driver, nullptr) << GetLastError();
    return driver;
}

} // namespace driver_test
