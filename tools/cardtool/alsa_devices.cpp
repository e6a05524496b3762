/*
 * Turns ALSA's device name hints into plain records, leaving out each name whose PCM type, looked
 * up in ALSA's configuration, marks it as a virtual device.
 */
#include "alsa_devices.h"

#include <alsa/asoundlib.h>

#include <cstdlib>

namespace cardtool {
namespace {

// ALSA hands out each hint value as an allocated string that the caller frees, so it is copied and
// freed here. A hint without this id gives an empty string.
std::string TakeHint(void* hint, const char* id) {
    char* value = snd_device_name_get_hint(hint, id);
    if (!value)
        return {};
    std::string text = value;
    std::free(value);
    return text;
}

} // namespace

bool IsVirtualDevice(const std::string& name) {
    // "plug:virtual_playback" and the like lead there too.
    std::string pcm = name.substr(name.rfind(':') == std::string::npos ? 0 : name.rfind(':') + 1);
    // The update loads the global snd_config that the search below reads.
    if (pcm.empty() || snd_config_update() < 0)
        return false;
    snd_config_t* type = nullptr;
    const char* value = nullptr;
    // The string stays owned by the configuration tree, so it is not freed.
    return snd_config_search(snd_config, ("pcm." + pcm + ".type").c_str(), &type) == 0 &&
           snd_config_get_string(type, &value) == 0 && value &&
           std::string(value) == kVirtualDeviceType;
}

bool ListAlsaDevices(std::vector<AlsaDevice>* devices) {
    devices->clear();
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0)
        return false;
    for (void** hint = hints; *hint; ++hint) {
        AlsaDevice device;
        device.name = TakeHint(*hint, "NAME");
        if (device.name.empty() || device.name == "null" || IsVirtualDevice(device.name))
            continue; // a virtual device behind the virtual devices is a loop
        device.description = TakeHint(*hint, "DESC");
        // The search can resume at the same place because the replacement holds no line end:
        // "a\nb" becomes "a / b".
        for (size_t at = device.description.find('\n'); at != std::string::npos;
             at = device.description.find('\n', at))
            device.description.replace(at, 1, " / ");
        // No IOID: both directions.
        std::string direction = TakeHint(*hint, "IOID");
        device.play = direction.empty() || direction == "Output";
        device.record = direction.empty() || direction == "Input";
        devices->push_back(std::move(device));
    }
    snd_device_name_free_hint(hints);
    return true;
}

} // namespace cardtool
