/*
 * Edits the run of numbered wave values under Drivers32, then the matching entry under
 * drivers.desc. ReadListed decides where the run ends, so values beyond the first gap are neither
 * seen nor changed. Installing writes into that gap; removing reads the whole run into memory,
 * writes back what stays and deletes the surplus numbers at the end.
 */
#include "driver_list.h"

#include <platform/win32.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace tolvane {
namespace {

constexpr const char* kKeyFormat = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\%s";
constexpr const char* kDriverFile = "Morlenk.DLL";
constexpr const char* kDriverDescription = "Morlenk Driver";
constexpr const char* kCaption = "Tolvane Control";
constexpr DWORD kValueBuffer = 250;

std::string KeyPath(const char* name) {
    char path[128];
    std::snprintf(path, sizeof path, kKeyFormat, name);
    return path;
}

// Read and write access are asked for together, so a caller without write rights gets null here,
// before anything has been changed.
HKEY OpenKey(const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KeyPath(name).c_str(), 0, KEY_READ | KEY_WRITE, &key) !=
        ERROR_SUCCESS)
        return nullptr;
    return key;
}

std::string ValueName(int number) {
    char name[16];
    std::snprintf(name, sizeof name, "wave%d", number);
    return name;
}

// Value number of the list: true for a string value whose data, terminator
// included, is longer than one byte.
bool ReadListed(HKEY key, int number, std::string* text) {
    char data[kValueBuffer];
    DWORD type = 0, size = sizeof data;
    // The type and the last byte are checked before the data is used as a C string, since the
    // registry can hold strings without a terminator. An empty string is one byte long and ends
    // the run just as a missing value does.
    if (RegQueryValueExA(key, ValueName(number).c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS ||
        type != REG_SZ || size == 0 || data[size - 1] != '\0' || size <= 1)
        return false;
    *text = data;
    return true;
}

// The stored size includes the terminator; without it ReadListed would not accept the value later.
LSTATUS WriteString(HKEY key, const std::string& name, const char* text) {
    return RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          DWORD(std::strlen(text) + 1));
}

void ShowError(const char* text) {
    MessageBoxA(nullptr, text, kCaption, MB_ICONERROR);
}

} // namespace

void InstallDriver() {
    HKEY drivers = OpenKey("Drivers32");
    if (!drivers) {
        ShowError("Unable to open the registry for writing!");
        return;
    }
    int number = 1;
    bool present = false;
    // The loop goes on after a match, and number ends at the first gap: with wave1 and wave2
    // listed and no wave3, it is 3, the value written below.
    for (std::string listed; ReadListed(drivers, number, &listed); ++number)
        if (strcasecmp(listed.c_str(), kDriverFile) == 0)
            present = true;
    if (!present) {
        if (WriteString(drivers, ValueName(number), kDriverFile) != ERROR_SUCCESS)
            ShowError("Unable to write registry!");
        RegCloseKey(drivers);
        // Cleared so that the check at the end does not close the key a second time.
        drivers = nullptr;
        if (HKEY descriptions = OpenKey("drivers.desc")) {
            WriteString(descriptions, kDriverFile, kDriverDescription);
            RegCloseKey(descriptions);
        }
    }
    if (drivers)
        RegCloseKey(drivers);
}

void RemoveDriver() {
    HKEY drivers = OpenKey("Drivers32");
    if (!drivers) {
        ShowError("Unable to open the registry for writing!");
        return;
    }
    std::vector<std::string> kept;
    int read = 0;
    // The run is read to its end before the first write, because the rewrite reuses the same value
    // names.
    for (std::string listed; ReadListed(drivers, read + 1, &listed); ++read)
        if (strcasecmp(listed.c_str(), kDriverFile) != 0)
            kept.push_back(listed);
    for (size_t i = 0; i < kept.size(); ++i)
        WriteString(drivers, ValueName(int(i) + 1), kept[i].c_str());
    // With three values read and the second one ours, kept holds two: they become wave1 and wave2,
    // and only wave3 is deleted. If ours was not listed, this loop deletes nothing.
    for (int number = int(kept.size()) + 1; number <= read; ++number)
        RegDeleteValueA(drivers, ValueName(number).c_str());
    RegCloseKey(drivers);
    if (HKEY descriptions = OpenKey("drivers.desc")) {
        RegDeleteValueA(descriptions, kDriverFile);
        RegCloseKey(descriptions);
    }
}

} // namespace tolvane
