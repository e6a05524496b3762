// The ALSA PCM plugin of type "virtualdevice": "Virtual Device Playback" and
// "Virtual Device Record" for every ALSA program, through the platform's wave
// API (so a host reaches what they play, and gives what they record, exactly
// as for a wave-API program).
//
//   pcm_type.virtualdevice { lib "/path/libasound_module_pcm_virtualdevice.so" }
//   pcm.virtual_playback {
//       type virtualdevice
//       device "Virtual Device Playback"    the wave device, by its name
//       root "/home/me/virtual-machine"     the platform root (else $PLATFORM_ROOT)
//   }
//
// The hardware parameters are what the virtual devices take: interleaved
// U8 or S16_LE, one or two channels, 8,000 to 65,535 Hz (the host is told the
// rate in 16 bits; plug: or a sound server resamples above it); a period is
// one wave buffer, small enough that a host gets all of it. The hardware
// pointer is what the device has played (recorded), so it moves at the real
// card's pace; an eventfd woken by the device's notifications is ALSA's poll
// descriptor. An underrun (overrun) is reported when the device has played
// everything written (recorded a whole buffer nobody read), or when a program
// rewinds playback over frames the device already has.
#include "plugin_fields.h"
#include "wave_device.h"
#include "wave_formats.h"
#include "wave_ring.h"

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <morlenk/device_names.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using alsa_plugin::WaveRing;

constexpr unsigned kMaxPeriodBytes = 65536; // well inside the host's ring
constexpr unsigned kMaxBufferBytes = 1u << 20;
constexpr unsigned kMaxRate = 65535; // the exchange area's rate field is 16 bits

struct VirtualPcm {
    snd_pcm_ioplug_t io{};
    std::string device;
    int wake = -1;
    std::unique_ptr<WaveRing> ring;
    snd_pcm_uframes_t availMin = 1;
    // Where ALSA's pointers wrap. The pointer is reported up to it rather
    // than up to the buffer's size, so a whole buffer played between two
    // looks (as at the end of a drain) is not mistaken for nothing.
    snd_pcm_uframes_t boundary = 0;
    // The program's pointer when last looked at, and as a count from the
    // last prepare: a rewind or forward moves it between two looks.
    snd_pcm_uframes_t appl = 0;
    uint64_t position = 0;

    bool Playback() const { return io.stream == SND_PCM_STREAM_PLAYBACK; }
    snd_pcm_uframes_t Wrap() const { return boundary > 0 ? boundary : io.buffer_size; }
};

VirtualPcm* Of(snd_pcm_ioplug_t* io) {
    return static_cast<VirtualPcm*>(io->private_data);
}

BYTE* Frames(const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset) {
    return static_cast<BYTE*>(areas[0].addr) + (areas[0].first + areas[0].step * offset) / 8;
}

// Tells the ring where the program's pointer is now.
WaveRing& FollowProgram(VirtualPcm* pcm) {
    WaveRing& ring = *pcm->ring;
    if (ring.IsOpen()) {
        snd_pcm_uframes_t wrap = pcm->Wrap();
        snd_pcm_uframes_t ahead = (pcm->io.appl_ptr + wrap - pcm->appl) % wrap;
        if (ahead <= wrap / 2)
            pcm->position += ahead;
        else
            pcm->position -= wrap - ahead;
        pcm->appl = pcm->io.appl_ptr;
        ring.Follow(pcm->position);
    }
    return ring;
}

// The same, and lets the ring send (take back) what it can.
WaveRing& Sync(VirtualPcm* pcm) {
    WaveRing& ring = FollowProgram(pcm);
    if (ring.IsOpen())
        ring.Keep(pcm->Playback() && pcm->io.state == SND_PCM_STATE_DRAINING);
    return ring;
}

int Start(snd_pcm_ioplug_t* io) {
    Of(io)->ring->Start();
    return 0;
}

int Stop(snd_pcm_ioplug_t* io) {
    Of(io)->ring->Reset();
    return 0;
}

snd_pcm_sframes_t Pointer(snd_pcm_ioplug_t* io) {
    VirtualPcm* pcm = Of(io);
    WaveRing& ring = Sync(pcm);
    if (!ring.IsOpen())
        return 0;
    uint64_t moved = ring.Moved();
    uint64_t position = ring.Position();
    if (ring.Broken())
        return -EPIPE;
    if (pcm->Playback()) {
        if (io->state == SND_PCM_STATE_RUNNING && moved >= position)
            return -EPIPE;
    } else if (moved - position >= ring.BufferFrames()) {
        return -EPIPE;
    }
    return snd_pcm_sframes_t(moved % pcm->Wrap());
}

snd_pcm_sframes_t Transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                           snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    VirtualPcm* pcm = Of(io);
    if (pcm->Playback())
        FollowProgram(pcm).Write(Frames(areas, offset), size); // which sends what it can
    else
        Sync(pcm).Read(Frames(areas, offset), size); // the program's pointer moves on its own
    return snd_pcm_sframes_t(size);
}

int HwParams(snd_pcm_ioplug_t* io, snd_pcm_hw_params_t*) {
    VirtualPcm* pcm = Of(io);
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = WORD(io->channels);
    format.nSamplesPerSec = io->rate;
    format.wBitsPerSample = io->format == SND_PCM_FORMAT_U8 ? 8 : 16;
    format.nBlockAlign = WORD(format.nChannels * format.wBitsPerSample / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    std::string why;
    int error = pcm->ring->Open(pcm->device, format, io->buffer_size, io->period_size, &why);
    if (error < 0)
        SNDERR("virtualdevice: %s", why.c_str());
    return error;
}

int HwFree(snd_pcm_ioplug_t* io) {
    Of(io)->ring->Close();
    return 0;
}

int SwParams(snd_pcm_ioplug_t* io, snd_pcm_sw_params_t* params) {
    snd_pcm_uframes_t availMin = 1;
    if (snd_pcm_sw_params_get_avail_min(params, &availMin) >= 0)
        Of(io)->availMin = availMin > 0 ? availMin : 1;
    snd_pcm_uframes_t boundary = 0;
    if (snd_pcm_sw_params_get_boundary(params, &boundary) >= 0)
        Of(io)->boundary = boundary;
    return 0;
}

void Wake(const VirtualPcm& pcm) {
    uint64_t one = 1;
    ssize_t ignored = write(pcm.wake, &one, sizeof one);
    (void)ignored;
}

int Prepare(snd_pcm_ioplug_t* io) {
    VirtualPcm* pcm = Of(io);
    pcm->ring->Reset();
    pcm->appl = 0;
    pcm->position = 0;
    Wake(*pcm); // room for a whole buffer (playback); poll looks again
    return 0;
}

int Pause(snd_pcm_ioplug_t* io, int enable) {
    Of(io)->ring->Pause(enable != 0);
    return 0;
}

// The eventfd is woken by every notification; whether that makes the PCM
// ready is decided here. While it is ready the eventfd stays set, so a
// program that polls again without transferring is not left waiting.
int PollRevents(snd_pcm_ioplug_t* io, struct pollfd* fds, unsigned int count,
                unsigned short* revents) {
    VirtualPcm* pcm = Of(io);
    *revents = 0;
    if (count != 1)
        return -EINVAL;
    uint64_t value = 0;
    ssize_t ignored = read(pcm->wake, &value, sizeof value);
    (void)ignored;
    const WaveRing& ring = Sync(pcm);
    uint64_t moved = ring.Moved();
    uint64_t position = ring.Position();
    bool ready = false;
    if (pcm->Playback()) {
        uint64_t pending = position - moved;
        ready = io->state == SND_PCM_STATE_DRAINING
                    ? pending == 0
                    : ring.BufferFrames() - pending >=
                          std::min<uint64_t>(pcm->availMin, ring.BufferFrames());
    } else {
        ready = moved - position >= pcm->availMin;
    }
    if (!ring.IsOpen() || ring.Broken() || io->state == SND_PCM_STATE_XRUN)
        ready = true; // let the program see the state
    if (ready) {
        *revents = pcm->Playback() ? POLLOUT : POLLIN;
        Wake(*pcm);
    }
    (void)fds;
    return 0;
}

int Close(snd_pcm_ioplug_t* io) {
    VirtualPcm* pcm = Of(io);
    pcm->ring.reset();
    if (pcm->wake >= 0)
        close(pcm->wake);
    delete pcm;
    return 0;
}

// A wave-in stream cannot pause without cutting a buffer short, which would
// leave a hole in the ring: recording offers no pause.
constexpr snd_pcm_ioplug_callback_t Callbacks(bool playback) {
    return {
        .start = Start,
        .stop = Stop,
        .pointer = Pointer,
        .transfer = Transfer,
        .close = Close,
        .hw_params = HwParams,
        .hw_free = HwFree,
        .sw_params = SwParams,
        .prepare = Prepare,
        .pause = playback ? Pause : nullptr,
        .poll_revents = PollRevents,
    };
}

const snd_pcm_ioplug_callback_t kPlaybackCallbacks = Callbacks(true);
const snd_pcm_ioplug_callback_t kCaptureCallbacks = Callbacks(false);

int Constrain(snd_pcm_ioplug_t* io) {
    int error = alsa_plugin::ConstrainToWaveFormats(io, true, 8000, kMaxRate);
    if (error >= 0)
        error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 256,
                                                kMaxPeriodBytes);
    if (error >= 0)
        error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
    if (error >= 0)
        error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 512,
                                                kMaxBufferBytes);
    return error;
}

} // namespace

// The entry alsa-lib opens the plugin by; the only symbols it exports.
#define PLUGIN_EXPORT __attribute__((visibility("default")))

extern "C" PLUGIN_EXPORT SND_PCM_PLUGIN_DEFINE_FUNC(virtualdevice) {
    (void)root;
    std::string device, platformRoot;
    int error =
        alsa_plugin::ReadFields(conf, "virtualdevice", [&](const char* id, snd_config_t* entry) {
            if (!std::strcmp(id, "device"))
                return alsa_plugin::ReadText(entry, &device);
            if (!std::strcmp(id, "root"))
                return alsa_plugin::ReadText(entry, &platformRoot);
            return -EINVAL;
        });
    if (error < 0)
        return error;
    if (device.empty()) {
        SNDERR("virtualdevice: no device given (\"Virtual Device Playback\" or \"Virtual Device "
               "Record\")");
        return -EINVAL;
    }
    // The platform reads its root once, at its first call: set it before.
    if (!platformRoot.empty())
        setenv("PLATFORM_ROOT", platformRoot.c_str(), 1);
    bool playback = stream == SND_PCM_STREAM_PLAYBACK;
    UINT id = 0;
    std::string why;
    if (!alsa_plugin::FindWaveDevice(playback, device, &id, &why)) {
        SNDERR("virtualdevice: %s", why.c_str());
        return -ENODEV;
    }

    auto* pcm = new VirtualPcm;
    pcm->device = device;
    pcm->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (pcm->wake < 0) {
        error = -errno;
        delete pcm;
        return error;
    }
    pcm->ring = std::make_unique<WaveRing>(playback, pcm->wake);
    pcm->io.version = SND_PCM_IOPLUG_VERSION;
    pcm->io.name = morlenk::DeviceName(playback);
    pcm->io.callback = playback ? &kPlaybackCallbacks : &kCaptureCallbacks;
    pcm->io.private_data = pcm;
    pcm->io.poll_fd = pcm->wake;
    pcm->io.poll_events = POLLIN;
    pcm->io.mmap_rw = 0;
    pcm->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
    error = snd_pcm_ioplug_create(&pcm->io, name, stream, mode);
    if (error < 0) {
        Close(&pcm->io);
        return error;
    }
    error = Constrain(&pcm->io);
    if (error < 0) {
        snd_pcm_ioplug_delete(&pcm->io);
        return error;
    }
    *pcmp = pcm->io.pcm;
    return 0;
}

// The version mark alsa-lib looks for; inside braces it is a definition.
extern "C" {
PLUGIN_EXPORT SND_PCM_PLUGIN_SYMBOL(virtualdevice)
}
