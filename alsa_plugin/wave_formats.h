// What the virtual devices take, as an ALSA I/O plugin's hardware
// constraints: interleaved U8 or S16_LE, one or two channels. The tests'
// paced card takes the same.
#pragma once

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

namespace alsa_plugin {

// With mmap, mmap access is offered besides read/write. 0 or a negative errno.
inline int ConstrainToWaveFormats(snd_pcm_ioplug_t* io, bool mmap, unsigned minRate,
                                  unsigned maxRate) {
    static const unsigned kAccess[] = {SND_PCM_ACCESS_RW_INTERLEAVED,
                                       SND_PCM_ACCESS_MMAP_INTERLEAVED};
    static const unsigned kFormats[] = {SND_PCM_FORMAT_U8, SND_PCM_FORMAT_S16_LE};
    int error = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, mmap ? 2 : 1, kAccess);
    if (error >= 0)
        error = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 2, kFormats);
    if (error >= 0)
        error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2);
    if (error >= 0)
        error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, minRate, maxRate);
    return error;
}

} // namespace alsa_plugin
