// A small ALSA player for the plugin's tests, for what aplay cannot be told
// to do at a chosen moment: it plays FRAMES frames of the tests' pattern
// (byte i is PatternByte(i)) to an ALSA device and then drains, or drops
// after some frames, pauses for a while, or stalls past the buffer (an
// underrun it recovers from). It prints what happened on standard output.
//
// usage: alsa_client DEVICE RATE BITS CHANNELS FRAMES [drain | drop AT |
//                    pause AT MS | stall AT MS]
#include "support/pattern.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

int Fail(const char* what, int error) {
    std::fprintf(stderr, "alsa_client: %s: %s\n", what, snd_strerror(error));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: alsa_client DEVICE RATE BITS CHANNELS FRAMES "
                             "[drain | drop AT | pause AT MS | stall AT MS]\n");
        return 2;
    }
    const char* device = argv[1];
    unsigned rate = unsigned(std::atoi(argv[2]));
    int bits = std::atoi(argv[3]);
    unsigned channels = unsigned(std::atoi(argv[4]));
    long frames = std::atol(argv[5]);
    std::string action = argc > 6 ? argv[6] : "drain";
    long at = argc > 7 ? std::atol(argv[7]) : 0;
    int ms = argc > 8 ? std::atoi(argv[8]) : 0;

    snd_pcm_t* pcm = nullptr;
    int error = snd_pcm_open(&pcm, device, SND_PCM_STREAM_PLAYBACK, 0);
    if (error < 0)
        return Fail("open", error);
    // 100 ms in periods of 20 ms, so a stall of a few hundred ms underruns.
    error = snd_pcm_set_params(pcm, bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE,
                               SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 0, 100000);
    if (error < 0)
        return Fail("set parameters", error);
    const size_t frameBytes = size_t(channels) * size_t(bits / 8);
    std::vector<unsigned char> data(size_t(frames) * frameBytes);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = test_support::PatternByte(i);

    long done = 0;
    int xruns = 0;
    bool acted = false;
    const long piece = long(rate / 100); // 10 ms at a time
    while (done < frames) {
        if (!acted && action != "drain" && done >= at) {
            acted = true;
            if (action == "drop") {
                snd_pcm_drop(pcm);
                std::printf("dropped after %ld frames\n", done);
                break;
            }
            if (action == "pause") {
                if ((error = snd_pcm_pause(pcm, 1)) < 0)
                    return Fail("pause", error);
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                if ((error = snd_pcm_pause(pcm, 0)) < 0)
                    return Fail("resume", error);
            } else if (action == "stall") {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            }
        }
        long count = std::min(piece, frames - done);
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
    if (action != "drop" && (error = snd_pcm_drain(pcm)) < 0)
        return Fail("drain", error);
    std::printf("played %ld frames, %d xruns\n", done, xruns);
    snd_pcm_close(pcm);
    return 0;
}
