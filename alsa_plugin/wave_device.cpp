/*
 * Finds a wave device by asking each index of one direction for its name, and turns wave result
 * codes into text for error messages; no state is kept between calls.
 */
#include "wave_device.h"

#include <platform/root.h>

namespace alsa_plugin {

bool FindWaveDevice(bool playback, const std::string& name, UINT* id, std::string* why) {
    UINT count = playback ? waveOutGetNumDevs() : waveInGetNumDevs();
    for (UINT device = 0; device < count; ++device) {
        WAVEOUTCAPSA outCaps{};
        WAVEINCAPSA inCaps{};
        MMRESULT result = playback ? waveOutGetDevCapsA(device, &outCaps, sizeof outCaps)
                                   : waveInGetDevCapsA(device, &inCaps, sizeof inCaps);
        // A device whose capabilities cannot be read is passed over; of two with the same name,
        // the lower index wins.
        if (result == MMSYSERR_NOERROR && name == (playback ? outCaps.szPname : inCaps.szPname)) {
            *id = device;
            return true;
        }
    }
    *why = std::string("no ") + (playback ? "playback" : "recording") + " device is named like \"" +
           name + "\"" +
           (count == 0 ? " (the platform root " + platform::TheRoot().path +
                             " lists no wave devices of that kind: is the server registered?)"
                       : "");
    return false;
}

std::string ResultText(MMRESULT result) {
    char text[MAXERRORLENGTH] = {};
    // When the lookup of the text fails, the number still reaches the message: 999 would give
    // "error 999".
    if (waveOutGetErrorTextA(result, text, sizeof text) != MMSYSERR_NOERROR)
        return "error " + std::to_string(result);
    return std::string(text) + " (" + std::to_string(result) + ")";
}

} // namespace alsa_plugin
