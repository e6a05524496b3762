// Reading an ALSA plugin's own fields from its PCM definition, for this
// plugin and the tests' paced card alike.
#pragma once

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace alsa_plugin {

// Hands every field of the definition but those any definition may have
// (comment, type, hint) to field(id, entry), which answers 0 or a negative
// errno; a failure is reported under the plugin's name and returned.
template <class Field> int ReadFields(snd_config_t* conf, const char* plugin, Field field) {
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* entry = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(entry, &id) < 0)
            continue;
        if (!std::strcmp(id, "comment") || !std::strcmp(id, "type") || !std::strcmp(id, "hint"))
            continue;
        if (int error = field(id, entry); error < 0) {
            SNDERR("%s: bad or unknown field %s", plugin, id);
            return error;
        }
    }
    return 0;
}

inline int ReadText(snd_config_t* entry, std::string* text) {
    const char* value = nullptr;
    if (snd_config_get_string(entry, &value) < 0)
        return -EINVAL;
    *text = value;
    return 0;
}

} // namespace alsa_plugin
