// A test card for the ALSA back end, as an ALSA PCM plugin (pcm type
// "pacedtest"): a clock of its own in real time, playback appended to a file,
// capture of a counting byte pattern (byte i of what a stream has captured
// since its open is i & 0xFF). No sound hardware is needed.
//
//   pcm.card { type pacedtest file "/path/played.raw" rate 44100 setups "/path/setups" }
//
// "file" is where playback goes (without it, nowhere); "rate", when given, is
// the only rate it takes, so tests can see a format refused; "setups", when
// given, gets a line for every setup of a stream ("playback" or "capture",
// the period and the buffer in frames), so tests see the periods asked for. It takes U8 and
// S16_LE, one or two channels. An underrun is reported when the clock passes
// what was written, an overrun when it runs a whole buffer ahead of the reader.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include "plugin_fields.h"
#include "wave_formats.h"

#include <fcntl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

struct PacedCard {
    snd_pcm_ioplug_t io{};
    int sink = -1;      // playback file, or -1
    std::string setups; // where setups are written down, or empty
    int timer = -1;     // fires every period while running
    Clock::time_point started;
    bool running = false;
    snd_pcm_uframes_t before = 0; // frames of the clock before the last start or resume
    snd_pcm_uframes_t frameBytes = 0;
    unsigned long long counter = 0; // capture: bytes made since the open
};

PacedCard* Of(snd_pcm_ioplug_t* io) {
    return static_cast<PacedCard*>(io->private_data);
}

// Frames the clock has moved since the start, pauses left out.
snd_pcm_uframes_t Elapsed(const PacedCard& card) {
    if (!card.running)
        return card.before;
    double seconds = std::chrono::duration<double>(Clock::now() - card.started).count();
    return card.before + snd_pcm_uframes_t(seconds * card.io.rate);
}

void ArmTimer(PacedCard* card, bool on) {
    itimerspec spec{};
    if (on) {
        long nanoseconds = long(card->io.period_size * 1000000000ull / card->io.rate);
        spec.it_interval.tv_sec = nanoseconds / 1000000000;
        spec.it_interval.tv_nsec = nanoseconds % 1000000000;
        spec.it_value = spec.it_interval;
    }
    timerfd_settime(card->timer, 0, &spec, nullptr);
}

int Start(snd_pcm_ioplug_t* io) {
    PacedCard* card = Of(io);
    card->started = Clock::now();
    card->running = true;
    ArmTimer(card, true);
    return 0;
}

int Stop(snd_pcm_ioplug_t* io) {
    PacedCard* card = Of(io);
    card->running = false;
    card->before = 0;
    ArmTimer(card, false);
    return 0;
}

int Pause(snd_pcm_ioplug_t* io, int enable) {
    PacedCard* card = Of(io);
    if (enable) {
        card->before = Elapsed(*card);
        card->running = false;
        ArmTimer(card, false);
        return 0;
    }
    return Start(io);
}

// After an xrun or a drop: the clock stands until the next start.
int Prepare(snd_pcm_ioplug_t* io) {
    return Stop(io);
}

snd_pcm_sframes_t Pointer(snd_pcm_ioplug_t* io) {
    PacedCard* card = Of(io);
    snd_pcm_uframes_t elapsed = Elapsed(*card);
    if (io->stream == SND_PCM_STREAM_PLAYBACK) {
        if (elapsed > io->appl_ptr)
            return -EPIPE; // the clock passed what was written
    } else if (elapsed >= io->appl_ptr + io->buffer_size) {
        return -EPIPE; // a whole buffer unread
    }
    return snd_pcm_sframes_t(elapsed % io->buffer_size);
}

snd_pcm_sframes_t Transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                           snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    PacedCard* card = Of(io);
    auto* bytes =
        static_cast<unsigned char*>(areas[0].addr) + (areas[0].first + areas[0].step * offset) / 8;
    size_t length = size_t(size * card->frameBytes);
    if (io->stream == SND_PCM_STREAM_PLAYBACK) {
        for (size_t done = 0; card->sink >= 0 && done < length;) {
            ssize_t wrote = write(card->sink, bytes + done, length - done);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                return -EIO;
            done += size_t(wrote);
        }
    } else {
        for (size_t i = 0; i < length; ++i)
            bytes[i] = static_cast<unsigned char>(card->counter++ & 0xFF);
    }
    return snd_pcm_sframes_t(size);
}

int HwParams(snd_pcm_ioplug_t* io, snd_pcm_hw_params_t*) {
    PacedCard* card = Of(io);
    card->frameBytes = snd_pcm_format_physical_width(io->format) / 8 * io->channels;
    if (!card->setups.empty()) {
        std::string line =
            std::string(io->stream == SND_PCM_STREAM_PLAYBACK ? "playback" : "capture") + " " +
            std::to_string(io->period_size) + " " + std::to_string(io->buffer_size) + "\n";
        int fd = open(card->setups.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        bool wrote = fd >= 0 && write(fd, line.data(), line.size()) == ssize_t(line.size());
        if (fd >= 0)
            close(fd);
        if (!wrote)
            return -EIO;
    }
    return 0;
}

int PollRevents(snd_pcm_ioplug_t* io, struct pollfd* fds, unsigned int count,
                unsigned short* revents) {
    PacedCard* card = Of(io);
    *revents = 0;
    if (count < 1)
        return -EINVAL;
    uint64_t expirations = 0;
    if (fds[0].revents & POLLIN) {
        ssize_t got = read(card->timer, &expirations, sizeof expirations);
        (void)got;
    }
    snd_pcm_uframes_t hw = Elapsed(*card);
    bool playback = io->stream == SND_PCM_STREAM_PLAYBACK;
    if (playback ? hw > io->appl_ptr : hw >= io->appl_ptr + io->buffer_size) {
        *revents = POLLERR;
        return 0;
    }
    snd_pcm_uframes_t avail = playback ? io->buffer_size - (io->appl_ptr - hw) : hw - io->appl_ptr;
    if (avail >= io->period_size)
        *revents = playback ? POLLOUT : POLLIN;
    return 0;
}

int Close(snd_pcm_ioplug_t* io) {
    PacedCard* card = Of(io);
    if (card->sink >= 0)
        close(card->sink);
    close(card->timer);
    delete card;
    return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = {
    .start = Start,
    .stop = Stop,
    .pointer = Pointer,
    .transfer = Transfer,
    .close = Close,
    .hw_params = HwParams,
    .prepare = Prepare,
    .pause = Pause,
    .poll_revents = PollRevents,
};

int Constrain(snd_pcm_ioplug_t* io, long onlyRate) {
    unsigned minRate = onlyRate > 0 ? unsigned(onlyRate) : 8000;
    unsigned maxRate = onlyRate > 0 ? unsigned(onlyRate) : 192000;
    int error = alsa_plugin::ConstrainToWaveFormats(io, false, minRate, maxRate);
    if (error >= 0)
        error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 20);
    if (error >= 0)
        error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
    return error;
}

} // namespace

// The entry alsa-lib opens the plugin by; the tree builds with hidden symbols.
#define PLUGIN_EXPORT __attribute__((visibility("default")))

extern "C" PLUGIN_EXPORT SND_PCM_PLUGIN_DEFINE_FUNC(pacedtest) {
    std::string file, setups;
    long onlyRate = 0;
    int error =
        alsa_plugin::ReadFields(conf, "pacedtest", [&](const char* id, snd_config_t* entry) {
            if (!std::strcmp(id, "file"))
                return alsa_plugin::ReadText(entry, &file);
            if (!std::strcmp(id, "rate"))
                return snd_config_get_integer(entry, &onlyRate) < 0 ? -EINVAL : 0;
            if (!std::strcmp(id, "setups"))
                return alsa_plugin::ReadText(entry, &setups);
            return -EINVAL;
        });
    if (error < 0)
        return error;
    (void)root;

    auto* card = new PacedCard;
    card->setups = setups;
    card->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (stream == SND_PCM_STREAM_PLAYBACK && !file.empty())
        card->sink = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (card->timer < 0 || (!file.empty() && stream == SND_PCM_STREAM_PLAYBACK && card->sink < 0)) {
        error = -errno;
        if (card->sink >= 0)
            close(card->sink);
        if (card->timer >= 0)
            close(card->timer);
        delete card;
        return error;
    }
    card->io.version = SND_PCM_IOPLUG_VERSION;
    card->io.name = "paced test card";
    card->io.callback = &kCallbacks;
    card->io.private_data = card;
    card->io.poll_fd = card->timer;
    card->io.poll_events = POLLIN;
    card->io.mmap_rw = 0;
    error = snd_pcm_ioplug_create(&card->io, name, stream, mode);
    if (error < 0) {
        Close(&card->io);
        return error;
    }
    error = Constrain(&card->io, onlyRate);
    if (error < 0) {
        snd_pcm_ioplug_delete(&card->io);
        return error;
    }
    *pcmp = card->io.pcm;
    return 0;
}

// The version mark alsa-lib looks for; inside braces it is a definition.
extern "C" {
PLUGIN_EXPORT SND_PCM_PLUGIN_SYMBOL(pacedtest)
}
