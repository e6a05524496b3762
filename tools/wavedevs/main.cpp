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

// Prints the lists of devices and keeps going past a device that cannot be queried, remembering
// the failure for the exit code. For each list main gives PrintList a count and a printing
// function, which passes PrintDevice the platform's query and the lines special to its kind. A
// failed query comes back as false through PrintList to main.
void PrintFormats(DWORD formats, WORD channels) {
    std::printf("         channels: %u\n", channels);
    std::vector<std::string> lines = wavedevs::FormatLines(formats);
    // Keeps the "formats:" label in the output even when no format bit is set.
    if (lines.empty())
        lines.push_back("none");
    // Only the first line carries the label; the others get blanks of about that width.
    for (size_t i = 0; i < lines.size(); ++i)
        std::printf("         %s%s\n", i == 0 ? "formats: " : "         ", lines[i].c_str());
}

// One entry of a list: its number, name, maker, product and driver version,
// then what describe adds for its kind; false when its capabilities cannot be
// read.
template <class Caps>
bool PrintDevice(UINT id, MMRESULT (*getCaps)(UINT_PTR, Caps*, UINT),
                 void (*describe)(const Caps&)) {
    Caps caps{};
    // WAVE_MAPPER is the highest UINT value, which would otherwise be printed as 4294967295.
    std::string number = id == WAVE_MAPPER ? "mapper" : std::to_string(id);
    // Success is 0, so any nonzero result is an error.
    if (MMRESULT result = getCaps(id, &caps, sizeof caps)) {
        std::printf("  %-6s (no capabilities: %s)\n", number.c_str(), ResultText(result).c_str());
        return false;
    }
    std::printf("  %-6s \"%s\"\n", number.c_str(), caps.szPname);
    std::printf("         maker %u, product %u, driver version %s\n", caps.wMid, caps.wPid,
                wavedevs::VersionText(caps.vDriverVersion).c_str());
    describe(caps);
    return true;
}

bool PrintOut(UINT id) {
    // The record type is spelled out because it cannot be deduced from a lambda; one without
    // captures converts to the plain function pointer.
    return PrintDevice<WAVEOUTCAPSA>(id, waveOutGetDevCapsA, [](const WAVEOUTCAPSA& caps) {
        PrintFormats(caps.dwFormats, caps.wChannels);
        std::printf("         support: %s\n", wavedevs::SupportText(caps.dwSupport).c_str());
    });
}

bool PrintIn(UINT id) {
    return PrintDevice<WAVEINCAPSA>(id, waveInGetDevCapsA, [](const WAVEINCAPSA& caps) {
        PrintFormats(caps.dwFormats, caps.wChannels);
    });
}

bool PrintMixer(UINT id) {
    return PrintDevice<MIXERCAPSA>(id, mixerGetDevCapsA, [](const MIXERCAPSA& caps) {
        std::printf("         destinations: %u, support bits 0x%X\n", caps.cDestinations,
                    caps.fdwSupport);
    });
}

bool PrintList(const char* title, UINT count, bool (*print)(UINT), bool withMapper) {
    std::printf("%s: %u\n", title, count);
    bool all = true;
    // &= always evaluates its right side, so one unreadable device does not hide those after it,
    // as && would.
    for (UINT id = 0; id < count; ++id)
        all &= print(id);
    // The mapper is not in the count: a title saying 2 is followed by three entries. With no
    // devices it is left out.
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
    // Checked first, so that this failure is reported before any list is printed.
    if (std::string why; !RegistryReadable(&why))
        return cli.Fail(why);
    bool all = PrintList("Wave-out devices", waveOutGetNumDevs(), PrintOut, true);
    all &= PrintList("Wave-in devices", waveInGetNumDevs(), PrintIn, true);
    all &= PrintList("Mixer devices", mixerGetNumDevs(), PrintMixer, false);
    // Having no wave devices only earns this hint on standard error; the exit code still depends
    // on the queries alone.
    if (waveOutGetNumDevs() == 0 && waveInGetNumDevs() == 0)
        std::fprintf(stderr,
                     "wavedevs: no wave devices in the platform root %s (regserver Tolvane.dll "
                     "lists the virtual devices there)\n",
                     platform::TheRoot().path.c_str());
    return all ? kOk : kFailed;
}
