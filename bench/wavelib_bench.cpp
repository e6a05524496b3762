// OKI ADPCM decoding and encoding by the wave library, side by side with
// sox's "vox" codec (in-process, through libsox's memory streams) on the same
// five minutes of 8 kHz samples; and reading a 32 MB WAV file through
// CSoundFile::Read against plain read() calls of the same bytes with the same
// buffer size. Prints each pair's ratio at the end.
#include <wavelib/adpcm_buffer.h>
#include <wavelib/sound_file.h>

#include <benchmark/benchmark.h>
#include <sox.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace WaveLibrary;

namespace {

constexpr DWORD kRate = 8000;
constexpr size_t kSamples = 5 * 60 * kRate;
constexpr LONG kReadBuffer = 88200; // half a second of 44.1 kHz stereo, the file's bufferSize
constexpr size_t kWavBytes = 32u << 20;

const std::vector<int16_t>& Tone() {
    static const std::vector<int16_t> tone = [] {
        std::vector<int16_t> samples(kSamples);
        for (size_t i = 0; i < kSamples; ++i)
            samples[i] = int16_t(12000 * std::sin(double(i) * 2 * M_PI * 300 / kRate) +
                                 6000 * std::sin(double(i) * 2 * M_PI * 1250 / kRate));
        return samples;
    }();
    return tone;
}

WAVEFORMATEX Pcm() {
    return {WAVE_FORMAT_PCM, 1, kRate, 2 * kRate, 2, 16, 0};
}
WAVEFORMATEX Oki() {
    return {0x0017, 1, kRate, kRate / 2, 1, 4, 0};
}

const std::vector<BYTE>& Codes() {
    static const std::vector<BYTE> codes = [] {
        WAVEFORMATEX pcm = Pcm(), oki = Oki();
        CADPCMBuffer encoder;
        encoder.SetSource(&pcm);
        encoder.Open(&oki);
        encoder.Convert(reinterpret_cast<const BYTE*>(Tone().data()), LONG(2 * kSamples));
        BYTE* data = nullptr;
        LONG length = 0;
        encoder.GetOutput(&data, &length);
        return std::vector<BYTE>(data, data + length);
    }();
    return codes;
}

sox_signalinfo_t SoxSignal() {
    return {double(kRate), 1, 16, 0, nullptr};
}
sox_encodinginfo_t SoxOki() {
    sox_encodinginfo_t encoding{};
    encoding.encoding = SOX_ENCODING_OKI_ADPCM;
    encoding.bits_per_sample = 4;
    return encoding;
}

void OkiDecode_Library(benchmark::State& state) {
    WAVEFORMATEX pcm = Pcm(), oki = Oki();
    for (auto _ : state) {
        CADPCMBuffer decoder;
        decoder.SetSource(&oki);
        decoder.Open(&pcm);
        decoder.Convert(Codes().data(), LONG(Codes().size()));
        BYTE* data = nullptr;
        LONG length = 0;
        decoder.GetOutput(&data, &length);
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Codes().size()));
}

void OkiDecode_Sox(benchmark::State& state) {
    std::vector<BYTE> codes = Codes();
    std::vector<sox_sample_t> samples(2 * codes.size());
    sox_signalinfo_t signal = SoxSignal();
    sox_encodinginfo_t encoding = SoxOki();
    for (auto _ : state) {
        sox_format_t* in = sox_open_mem_read(codes.data(), codes.size(), &signal, &encoding, "vox");
        if (!in) {
            state.SkipWithError("sox cannot read vox");
            return;
        }
        size_t got = sox_read(in, samples.data(), samples.size());
        sox_close(in);
        benchmark::DoNotOptimize(got);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(codes.size()));
}

void OkiEncode_Library(benchmark::State& state) {
    WAVEFORMATEX pcm = Pcm(), oki = Oki();
    for (auto _ : state) {
        CADPCMBuffer encoder;
        encoder.SetSource(&pcm);
        encoder.Open(&oki);
        encoder.Convert(reinterpret_cast<const BYTE*>(Tone().data()), LONG(2 * kSamples));
        BYTE* data = nullptr;
        LONG length = 0;
        encoder.GetOutput(&data, &length);
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(2 * kSamples));
}

void OkiEncode_Sox(benchmark::State& state) {
    std::vector<sox_sample_t> samples(kSamples);
    for (size_t i = 0; i < kSamples; ++i)
        samples[i] = sox_sample_t(Tone()[i]) * 65536; // sox's 32-bit samples
    sox_signalinfo_t signal = SoxSignal();
    sox_encodinginfo_t encoding = SoxOki();
    for (auto _ : state) {
        char* buffer = nullptr;
        size_t size = 0;
        sox_format_t* out =
            sox_open_memstream_write(&buffer, &size, &signal, &encoding, "vox", nullptr);
        if (!out) {
            state.SkipWithError("sox cannot write vox");
            return;
        }
        size_t put = sox_write(out, samples.data(), samples.size());
        sox_close(out);
        free(buffer);
        benchmark::DoNotOptimize(put);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(2 * kSamples));
}

std::string g_wav;

void ReadWav_SoundFile(benchmark::State& state) {
    std::vector<BYTE> block(kReadBuffer);
    for (auto _ : state) {
        BYTE formatBuffer[SOUNDFILE_FORMAT_BUFFER] = {};
        CSoundFile file;
        file.format = reinterpret_cast<WAVEFORMATEX*>(formatBuffer);
        file.Open(SOUNDFILE_OPEN, g_wav.c_str(), 0);
        CBuffer buffer(block.data(), kReadBuffer);
        size_t total = 0;
        while (file.Read(buffer))
            total += size_t(buffer.length);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kWavBytes));
}

void ReadWav_PlainRead(benchmark::State& state) {
    std::vector<BYTE> block(kReadBuffer);
    for (auto _ : state) {
        int fd = open(g_wav.c_str(), O_RDONLY);
        size_t total = 0;
        ssize_t got;
        while ((got = read(fd, block.data(), block.size())) > 0)
            total += size_t(got);
        close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kWavBytes));
}

BENCHMARK(OkiDecode_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(OkiDecode_Sox)->Unit(benchmark::kMillisecond);
BENCHMARK(OkiEncode_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(OkiEncode_Sox)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadWav_SoundFile)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadWav_PlainRead)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's real time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

void WriteWav(const std::string& path) {
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    CSoundFile file;
    file.format = &format;
    file.Open(SOUNDFILE_CREATE, path.c_str(), 0);
    std::vector<BYTE> chunk(1 << 20);
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = BYTE(i * 31);
    for (size_t written = 0; written < kWavBytes; written += chunk.size())
        file.Write(chunk.data(), LONG(chunk.size()));
}

} // namespace

int main(int argc, char** argv) {
    char root[] = "/tmp/platform-bench-XXXXXX";
    if (!mkdtemp(root))
        return 1;
    setenv("PLATFORM_ROOT", root, 1);
    g_wav = std::string(root) + "/large.wav";
    WriteWav(g_wav);
    if (sox_init() != SOX_SUCCESS)
        return 1;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    sox_quit();
    struct Pair {
        const char *what, *mine, *other;
    } pairs[] = {
        {"OKI ADPCM decoding, sox's time over the library's", "OkiDecode_Library", "OkiDecode_Sox"},
        {"OKI ADPCM encoding, sox's time over the library's", "OkiEncode_Library", "OkiEncode_Sox"},
        {"WAV reading, CSoundFile::Read's time over read()'s", "ReadWav_PlainRead",
         "ReadWav_SoundFile"},
    };
    for (const Pair& pair : pairs) {
        double mine = reporter.times[pair.mine], other = reporter.times[pair.other];
        if (mine > 0 && other > 0)
            printf("%-52s %6.2f\n", pair.what, other / mine);
    }
    std::string command = std::string("rm -rf '") + root + "'";
    return system(command.c_str()) == 0 ? 0 : 1;
}
