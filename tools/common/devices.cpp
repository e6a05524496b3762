#include "tools/devices.h"

#include "tools/numbers.h"

#include <platform/registry.h>
#include <platform/root.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace tools {
namespace {

UINT Count(Direction direction) {
    return direction == Direction::Out ? waveOutGetNumDevs() : waveInGetNumDevs();
}

std::string Lower(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for negative values other than
    // EOF, which a plain char above 127 can become.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

std::string DeviceName(Direction direction, UINT id) {
    if (direction == Direction::Out) {
        WAVEOUTCAPSA caps{};
        return waveOutGetDevCapsA(id, &caps, sizeof caps) == MMSYSERR_NOERROR ? caps.szPname : "";
    }
    WAVEINCAPSA caps{};
    return waveInGetDevCapsA(id, &caps, sizeof caps) == MMSYSERR_NOERROR ? caps.szPname : "";
}

bool RegistryReadable(std::string* error) {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key);
    if (status == ERROR_SUCCESS)
        RegCloseKey(key);
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND)
        return true;
    *error = "cannot read the registry of the platform root " + platform::TheRoot().path +
             ": error " + std::to_string(status) +
             (status == ERROR_REGISTRY_CORRUPT
                  ? " (the registry database is corrupt: " + platform::RootFile("registry.db") +
                        " is damaged; move it away to start with an empty registry)"
                  : "");
    return false;
}

bool ChooseDevice(Direction direction, const std::string& text, UINT* id, std::string* error) {
    if (!RegistryReadable(error))
        return false;
    UINT count = Count(direction);
    const char* kind = direction == Direction::Out ? "playback" : "recording";
    if (text.empty()) {
        *id = WAVE_MAPPER;
        if (count == 0)
            *error = std::string("there is no ") + kind + " device";
        return count > 0;
    }
    // Text that parses as a number is never tried as a name: with 2 devices, "1" gives id 1 and
    // "2" fails here.
    if (std::optional<unsigned long> number = ParseWhole(text, 0, 0xFFFF)) {
        *id = UINT(*number);
        if (*id < count)
            return true;
        *error = std::string("there is no ") + kind + " device " + text + " (there are " +
                 std::to_string(count) + ")";
        return false;
    }
    std::vector<UINT> partial;
    for (UINT device = 0; device < count; ++device) {
        std::string name = DeviceName(direction, device);
        // An exact name wins over partial matches already collected: with "USB Audio 2" as device
        // 0 and "USB Audio" as device 1, the text "USB Audio" picks 1.
        if (name == text) {
            *id = device;
            return true;
        }
        if (Lower(name).find(Lower(text)) != std::string::npos)
            partial.push_back(device);
    }
    if (partial.size() == 1) {
        *id = partial[0];
        return true;
    }
    if (partial.empty()) {
        *error = std::string("no ") + kind + " device is named like \"" + text + "\"";
    } else {
        *error = "\"" + text + "\" is part of several device names:";
        for (UINT device : partial)
            *error += " " + std::to_string(device) + " \"" + DeviceName(direction, device) + "\"";
    }
    return false;
}

std::string ResultText(MMRESULT result) {
    char text[MAXERRORLENGTH] = {};
    if (waveOutGetErrorTextA(result, text, sizeof text) != MMSYSERR_NOERROR)
        return "error " + std::to_string(result);
    return std::string(text) + " (" + std::to_string(result) + ")";
}

} // namespace tools
