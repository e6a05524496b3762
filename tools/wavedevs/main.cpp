// wavedevs: lists the wave-out, wave-in and mixer devices of the platform
// root named by $PLATFORM_ROOT, with their numbers and capabilities
// (docs/wave-api.md).
//
// Exit codes: 0 listed, 1 the registry or a device's capabilities could not be
// read, 2 bad usage.
#include "caps_text.h"

#include <tools/command_line.h>
#include <tools/devices.h>

#include <platform/root.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace tools;

namespace {

void PrintHead(const char* number, const char* name, WORD maker, WORD product, MMVERSION version) {
    std::printf("  %-6s \"%s\"\n", number, name);
    std::printf("         maker %u, product %u, driver version %s\n", maker, product,
                wavedevs::VersionText(version).c_str());
}

void PrintFormats(DWORD formats, WORD channels) {
    std::printf("         channels: %u\n", channels);
    std::vector<std::string> lines = wavedevs::FormatLines(formats);
    if (lines.empty())
        lines.push_back("none");
    for (size_t i = 0; i < lines.size(); ++i)
        std::printf("         %s%s\n", i == 0 ? "formats: " : "         ", lines[i].c_str());
}

// One entry of a list; false when its capabilities cannot be read.
bool PrintOut(UINT id) {
    WAVEOUTCAPSA caps{};
    std::string number = id == WAVE_MAPPER ? "mapper" : std::to_string(id);
    if (MMRESULT result = waveOutGetDevCapsA(id, &caps, sizeof caps)) {
        std::printf("  %-6s (no capabilities: %s)\n", number.c_str(), ResultText(result).c_str());
        return false;
    }
    PrintHead(number.c_str(), caps.szPname, caps.wMid, caps.wPid, caps.vDriverVersion);
    PrintFormats(caps.dwFormats, caps.wChannels);
    std::printf("         support: %s\n", wavedevs::SupportText(caps.dwSupport).c_str());
    return true;
}

bool PrintIn(UINT id) {
    WAVEINCAPSA caps{};
    std::string number = id == WAVE_MAPPER ? "mapper" : std::to_string(id);
    if (MMRESULT result = waveInGetDevCapsA(id, &caps, sizeof caps)) {
        std::printf("  %-6s (no capabilities: %s)\n", number.c_str(), ResultText(result).c_str());
        return false;
    }
    PrintHead(number.c_str(), caps.szPname, caps.wMid, caps.wPid, caps.vDriverVersion);
    PrintFormats(caps.dwFormats, caps.wChannels);
    return true;
}

bool PrintMixer(UINT id) {
    MIXERCAPSA caps{};
    std::string number = std::to_string(id);
    if (MMRESULT result = mixerGetDevCapsA(id, &caps, sizeof caps)) {
        std::printf("  %-6s (no capabilities: %s)\n", number.c_str(), ResultText(result).c_str());
        return false;
    }
    PrintHead(number.c_str(), caps.szPname, caps.wMid, caps.wPid, caps.vDriverVersion);
    std::printf("         destinations: %u, support bits 0x%X\n", caps.cDestinations,
                caps.fdwSupport);
    return true;
}

bool PrintList(const char* title, UINT count, bool (*print)(UINT), bool withMapper) {
    std::printf("%s: %u\n", title, count);
    bool all = true;
    for (UINT id = 0; id < count; ++id)
        all &= print(id);
    if (withMapper && count > 0)
        all &= print(WAVE_MAPPER);
    return all;
}

} // namespace

int main(int argc, char** argv) {
    CommandLine cli("wavedevs", {},
                    "Lists every wave-out, wave-in and mixer device with its number (as waveplay,\n"
                    "waverec and programs choose it), its name and its capabilities: maker and\n"
                    "product, driver version, channels, standard formats and support bits. The\n"
                    "wave mapper comes last in each wave list. The devices are those of the\n"
                    "platform root named by $PLATFORM_ROOT.");
    if (std::optional<int> done = cli.Parse(argc, argv))
        return *done;
    if (std::string why; !RegistryReadable(&why))
        return cli.Fail(why);
    bool all = PrintList("Wave-out devices", waveOutGetNumDevs(), PrintOut, true);
    all &= PrintList("Wave-in devices", waveInGetNumDevs(), PrintIn, true);
    all &= PrintList("Mixer devices", mixerGetNumDevs(), PrintMixer, false);
    if (waveOutGetNumDevs() == 0 && waveInGetNumDevs() == 0)
        std::fprintf(stderr,
                     "wavedevs: no wave devices in the platform root %s (regserver Tolvane.dll "
                     "lists the virtual devices there)\n",
                     platform::TheRoot().path.c_str());
    return all ? kOk : kFailed;
}
