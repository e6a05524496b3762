// A PulseAudio client library program for the sound servers' tests, as a
// browser or a conferencing program is one: it plays a file of raw 16-bit
// samples to a sink, or records from a source into one until a file STOP
// appears, through the library's simple API.
//
// usage: pulse_client play DEVICE RATE CHANNELS FILE
//        pulse_client record DEVICE RATE CHANNELS STOP FILE
#include <pulse/error.h>
#include <pulse/simple.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int Fail(const char* what, int error) {
    std::fprintf(stderr, "pulse_client: %s: %s\n", what, pa_strerror(error));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    bool play = argc == 6 && std::strcmp(argv[1], "play") == 0;
    bool record = argc == 7 && std::strcmp(argv[1], "record") == 0;
    if (!play && !record) {
        std::fprintf(stderr, "usage: pulse_client play DEVICE RATE CHANNELS FILE\n"
                             "       pulse_client record DEVICE RATE CHANNELS STOP FILE\n");
        return 2;
    }
    pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(std::atoi(argv[3])), uint8_t(std::atoi(argv[4]))};
    int error = 0;
    // Pieces of 20 ms, as a conferencing program asks: a server's default
    // for recording is pieces of seconds.
    uint32_t piece = uint32_t(pa_usec_to_bytes(20000, &spec));
    pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), piece};
    pa_simple* stream = pa_simple_new(
        nullptr, "pulse_client", play ? PA_STREAM_PLAYBACK : PA_STREAM_RECORD, argv[2],
        play ? "playback" : "recording", &spec, nullptr, play ? nullptr : &attr, &error);
    if (!stream)
        return Fail("connect", error);
    if (play) {
        std::ifstream file(argv[5], std::ios::binary);
        std::vector<char> data((std::istreambuf_iterator<char>(file)), {});
        if (pa_simple_write(stream, data.data(), data.size(), &error) < 0)
            return Fail("write", error);
        if (pa_simple_drain(stream, &error) < 0)
            return Fail("drain", error);
        std::printf("played %zu bytes\n", data.size());
    } else {
        std::vector<char> data;
        std::vector<char> piece(pa_usec_to_bytes(10000, &spec)); // 10 ms at a time
        while (access(argv[5], F_OK) != 0) {
            if (pa_simple_read(stream, piece.data(), piece.size(), &error) < 0)
                return Fail("read", error);
            data.insert(data.end(), piece.begin(), piece.end());
        }
        std::ofstream(argv[6], std::ios::binary).write(data.data(), std::streamsize(data.size()));
        std::printf("recorded %zu bytes\n", data.size());
    }
    pa_simple_free(stream);
    return 0;
}
