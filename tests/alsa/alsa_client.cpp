// A small ALSA client for the plugin's tests, for what aplay and arecord
// cannot be told to do at a chosen moment.
//
// Playing, it plays FRAMES frames of the tests' pattern (byte i is
// PatternByte(i)) and then drains, or drops after some frames, pauses for a
// while, stalls past the buffer (an underrun it recovers from), rewinds K
// frames and writes them again, skips K frames forward, or waits without
// draining (as a program that
// stops with a drop does, looking at the delay) until the device underruns.
//
// Recording (--record), it reads FRAMES frames into OUT: with readi, through
// mmap as a sound server does (offered more than it takes each time), or
// rewinding or skipping K frames after AT.
//
// It prints what happened on standard output.
#include "support/pattern.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: alsa_client DEVICE RATE BITS CHANNELS FRAMES [drain | drop AT | pause AT MS |\n"
    "                   stall AT MS | rewind AT K | forward AT K | wait]\n"
    "       alsa_client --record DEVICE RATE BITS CHANNELS FRAMES OUT [read | mmap |\n"
    "                   rewind AT K | forward AT K]\n";

int Fail(const char* what, int error) {
    std::fprintf(stderr, "alsa_client: %s: %s\n", what, snd_strerror(error));
    return 1;
}

struct Options {
    const char* device;
    unsigned rate;
    int bits;
    unsigned channels;
    long frames;
    size_t FrameBytes() const { return size_t(channels) * size_t(bits / 8); }
};

// 100 ms in periods of 25 ms, so a stall of a few hundred ms underruns.
int Open(const Options& o, snd_pcm_stream_t stream, snd_pcm_access_t access, snd_pcm_t** pcm) {
    int error = snd_pcm_open(pcm, o.device, stream, 0);
    if (error < 0)
        return Fail("open", error);
    error = snd_pcm_set_params(*pcm, o.bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE,
                               access, o.channels, o.rate, 0, 100000);
    return error < 0 ? Fail("set parameters", error) : 0;
}

// Waits, looking at the delay every 10 ms, until the device underruns.
void WaitForUnderrun(snd_pcm_t* pcm) {
    auto start = std::chrono::steady_clock::now();
    snd_pcm_sframes_t delay = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        if (snd_pcm_delay(pcm, &delay) == -EPIPE || snd_pcm_state(pcm) == SND_PCM_STATE_XRUN) {
            std::printf("underrun\n");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf("no underrun, delay %ld\n", long(delay));
}

int Play(const Options& o, const std::string& action, long at, long arg) {
    snd_pcm_t* pcm = nullptr;
    if (int error = Open(o, SND_PCM_STREAM_PLAYBACK, SND_PCM_ACCESS_RW_INTERLEAVED, &pcm))
        return error;
    const size_t frameBytes = o.FrameBytes();
    std::vector<unsigned char> data(size_t(o.frames) * frameBytes);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = test_support::PatternByte(i);

    long done = 0;
    int xruns = 0;
    bool acted = false;
    int error = 0;
    const long piece = long(o.rate / 100); // 10 ms at a time
    while (done < o.frames) {
        if (!acted && action != "drain" && action != "wait" && done >= at) {
            acted = true;
            if (action == "drop") {
                snd_pcm_drop(pcm);
                std::printf("dropped after %ld frames\n", done);
                break;
            }
            if (action == "pause") {
                if ((error = snd_pcm_pause(pcm, 1)) < 0)
                    return Fail("pause", error);
                std::this_thread::sleep_for(std::chrono::milliseconds(arg));
                if ((error = snd_pcm_pause(pcm, 0)) < 0)
                    return Fail("resume", error);
            } else if (action == "stall") {
                std::this_thread::sleep_for(std::chrono::milliseconds(arg));
            } else if (action == "rewind") {
                snd_pcm_sframes_t rewound = snd_pcm_rewind(pcm, snd_pcm_uframes_t(arg));
                std::printf("rewound %ld frames\n", long(rewound));
                if (rewound > 0)
                    done -= rewound;
            } else if (action == "forward") {
                snd_pcm_sframes_t skipped = snd_pcm_forward(pcm, snd_pcm_uframes_t(arg));
                std::printf("forwarded %ld frames\n", long(skipped));
            }
        }
        long count = std::min(piece, o.frames - done);
        snd_pcm_sframes_t wrote =
            snd_pcm_writei(pcm, data.data() + size_t(done) * frameBytes, snd_pcm_uframes_t(count));
        if (wrote == -EPIPE) {
            ++xruns;
            if ((error = snd_pcm_prepare(pcm)) < 0)
                return Fail("recover", error);
            continue;
        }
        if (wrote < 0)
            return Fail("write", int(wrote));
        done += wrote;
    }
    if (action == "wait") {
        // Less than the start threshold was written: start as PortAudio does.
        if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED && (error = snd_pcm_start(pcm)) < 0)
            return Fail("start", error);
        WaitForUnderrun(pcm);
        snd_pcm_drop(pcm);
    } else if (action != "drop" && (error = snd_pcm_drain(pcm)) < 0) {
        return Fail("drain", error);
    }
    std::printf("played %ld frames, %d xruns\n", done, xruns);
    snd_pcm_close(pcm);
    return 0;
}

// Takes what mmap offers, at most `most` frames of it; 0 when nothing is there.
snd_pcm_sframes_t TakeMapped(snd_pcm_t* pcm, size_t frameBytes, snd_pcm_uframes_t most,
                             unsigned char* into) {
    snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
    if (avail < 0)
        return avail;
    if (avail == 0) {
        snd_pcm_wait(pcm, 1000);
        return 0;
    }
    const snd_pcm_channel_area_t* areas = nullptr;
    snd_pcm_uframes_t offset = 0, frames = snd_pcm_uframes_t(avail);
    if (int error = snd_pcm_mmap_begin(pcm, &areas, &offset, &frames); error < 0)
        return error;
    snd_pcm_uframes_t take = std::min(frames, most);
    const auto* from = static_cast<const unsigned char*>(areas[0].addr) +
                       (areas[0].first + areas[0].step * offset) / 8;
    std::memcpy(into, from, take * frameBytes);
    return snd_pcm_mmap_commit(pcm, offset, take);
}

int Record(const Options& o, const std::string& out, const std::string& action, long at, long k) {
    snd_pcm_t* pcm = nullptr;
    bool mmap = action == "mmap";
    if (int error =
            Open(o, SND_PCM_STREAM_CAPTURE,
                 mmap ? SND_PCM_ACCESS_MMAP_INTERLEAVED : SND_PCM_ACCESS_RW_INTERLEAVED, &pcm))
        return error;
    if (mmap)
        snd_pcm_start(pcm);
    const size_t frameBytes = o.FrameBytes();
    std::vector<unsigned char> data(size_t(o.frames) * frameBytes);
    long done = 0;
    bool acted = false;
    while (done < o.frames) {
        if (!acted && done >= at && (action == "rewind" || action == "forward")) {
            acted = true;
            snd_pcm_sframes_t moved = action == "rewind"
                                          ? snd_pcm_rewind(pcm, snd_pcm_uframes_t(k))
                                          : snd_pcm_forward(pcm, snd_pcm_uframes_t(k));
            std::printf("%s %ld frames\n", action == "rewind" ? "rewound" : "forwarded",
                        long(moved));
        }
        unsigned char* into = data.data() + size_t(done) * frameBytes;
        // 100 frames at a time, so a sound server's way (offered more than
        // taken) and a seek between two reads both happen.
        snd_pcm_uframes_t most =
            std::min<snd_pcm_uframes_t>(100, snd_pcm_uframes_t(o.frames - done));
        snd_pcm_sframes_t got =
            mmap ? TakeMapped(pcm, frameBytes, most, into) : snd_pcm_readi(pcm, into, most);
        if (got < 0)
            return Fail("read", int(got));
        done += got;
    }
    snd_pcm_close(pcm);
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    std::printf("recorded %ld frames\n", done);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    bool record = argc > 1 && std::strcmp(argv[1], "--record") == 0;
    int first = record ? 2 : 1;
    if (argc < first + (record ? 6 : 5)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    Options o{argv[first], unsigned(std::atoi(argv[first + 1])), std::atoi(argv[first + 2]),
              unsigned(std::atoi(argv[first + 3])), std::atol(argv[first + 4])};
    int next = first + (record ? 6 : 5);
    std::string action = argc > next ? argv[next] : (record ? "read" : "drain");
    long at = argc > next + 1 ? std::atol(argv[next + 1]) : 0;
    long arg = argc > next + 2 ? std::atol(argv[next + 2]) : 0;
    return record ? Record(o, argv[first + 5], action, at, arg) : Play(o, action, at, arg);
}
