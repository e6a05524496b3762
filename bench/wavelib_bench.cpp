// OKI ADPCM decoding and encoding by the wave library, side by side with
// sox's "vox" codec (in-process, through libsox's memory streams) on the same
// five minutes of 8 kHz samples, from and to the same 16-bit samples (sox's
// own are 32 bits wide, so its side narrows or widens them); and reading a
// 32 MB WAV file through CSoundFile::Read against plain read() calls of the
// same bytes with the same buffer size. All six run in interleaved rounds, in
// the calling thread's CPU time, in a fresh platform root.
#include "support/fresh_root.h"
#include "support/rounds.h"
#include "support/wave_images.h"

#include <wavelib/adpcm_buffer.h>
#include <wavelib/sound_file.h>

#include <sox.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// Runs the library's codec from one format to the other; the output stays
// in the codec.
void Convert(CADPCMBuffer& codec, WAVEFORMATEX from, WAVEFORMATEX to, const void* input,
             size_t bytes, BYTE** output, LONG* length) {
    codec.SetSource(&from);
    codec.Open(&to);
    codec.Convert(static_cast<const BYTE*>(input), LONG(bytes));
    codec.GetOutput(output, length);
}

const std::vector<BYTE>& Codes() {
    static const std::vector<BYTE> codes = [] {
        CADPCMBuffer encoder;
        BYTE* data = nullptr;
        LONG length = 0;
        Convert(encoder, Pcm(), Oki(), Tone().data(), 2 * kSamples, &data, &length);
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

// The library's decoder: OKI codes in, 16-bit samples out.
void DecodeLibrary() {
    CADPCMBuffer decoder;
    BYTE* data = nullptr;
    LONG length = 0;
    Convert(decoder, Oki(), Pcm(), Codes().data(), Codes().size(), &data, &length);
    bench::ClobberMemory();
}

// sox's decoder, with its 32-bit samples narrowed to the 16 bits the library
// gives, so both end with the same output.
class SoxDecoder {
public:
    SoxDecoder() : codes_(Codes()), wide_(2 * codes_.size()), narrow_(wide_.size()) {}
    void operator()() {
        sox_signalinfo_t signal = SoxSignal();
        sox_encodinginfo_t encoding = SoxOki();
        sox_format_t* in =
            sox_open_mem_read(codes_.data(), codes_.size(), &signal, &encoding, "vox");
        if (!in) {
            fprintf(stderr, "bench_wavelib: sox cannot read vox\n");
            exit(1);
        }
        size_t got = sox_read(in, wide_.data(), wide_.size());
        sox_close(in);
        for (size_t i = 0; i < got; ++i)
            narrow_[i] = int16_t(wide_[i] >> 16);
        bench::ClobberMemory();
    }

private:
    std::vector<BYTE> codes_;
    std::vector<sox_sample_t> wide_;
    std::vector<int16_t> narrow_;
};

void EncodeLibrary() {
    CADPCMBuffer encoder;
    BYTE* data = nullptr;
    LONG length = 0;
    Convert(encoder, Pcm(), Oki(), Tone().data(), 2 * kSamples, &data, &length);
    bench::ClobberMemory();
}

// sox's encoder from the same 16-bit samples, widened to its 32 bits first.
class SoxEncoder {
public:
    SoxEncoder() : wide_(kSamples) {}
    void operator()() {
        for (size_t i = 0; i < kSamples; ++i)
            wide_[i] = sox_sample_t(uint32_t(int32_t(Tone()[i])) << 16);
        sox_signalinfo_t signal = SoxSignal();
        sox_encodinginfo_t encoding = SoxOki();
        char* buffer = nullptr;
        size_t size = 0;
        sox_format_t* out =
            sox_open_memstream_write(&buffer, &size, &signal, &encoding, "vox", nullptr);
        if (!out) {
            fprintf(stderr, "bench_wavelib: sox cannot write vox\n");
            exit(1);
        }
        sox_write(out, wide_.data(), wide_.size());
        sox_close(out);
        free(buffer);
        bench::ClobberMemory();
    }

private:
    std::vector<sox_sample_t> wide_;
};

void ReadSoundFile(const std::string& path) {
    std::vector<BYTE> block(kReadBuffer);
    BYTE formatBuffer[SOUNDFILE_FORMAT_BUFFER] = {};
    CSoundFile file;
    file.format = reinterpret_cast<WAVEFORMATEX*>(formatBuffer);
    file.Open(SOUNDFILE_OPEN, path.c_str(), 0);
    CBuffer buffer(block.data(), kReadBuffer);
    size_t total = 0;
    while (file.Read(buffer))
        total += size_t(buffer.length);
    if (total == 0)
        exit(1);
}

void ReadPlain(const std::string& path) {
    std::vector<BYTE> block(kReadBuffer);
    int fd = open(path.c_str(), O_RDONLY);
    size_t total = 0;
    ssize_t got;
    while ((got = read(fd, block.data(), block.size())) > 0)
        total += size_t(got);
    close(fd);
    if (total == 0)
        exit(1);
}

void WriteWav(const std::string& path) {
    WAVEFORMATEX format = wave_images::Pcm(2, 44100, 16);
    CSoundFile file;
    file.format = &format;
    file.Open(SOUNDFILE_CREATE, path.c_str(), 0);
    std::vector<BYTE> chunk(1 << 20);
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = BYTE(i * 31);
    for (size_t written = 0; written < kWavBytes; written += chunk.size())
        file.Write(chunk.data(), LONG(chunk.size()));
}

template <class Body> bench::Side Repeat(const char* name, Body body) {
    return {name, [body](uint64_t count) mutable {
                for (uint64_t i = 0; i < count; ++i)
                    body();
            }};
}

const char* const kUsage =
    "usage: bench_wavelib [--rounds N] [--verbose]\n"
    "The wave library's OKI ADPCM codec against sox's, and CSoundFile::Read\n"
    "against read(), in interleaved rounds.\n"
    "  --rounds N  rounds (default 9)\n"
    "  --verbose   also print the median times\n";

} // namespace

int main(int argc, char** argv) {
    bench::Options options{9};
    if (int code = bench::ParseOptions(argc, argv, kUsage, &options); code >= 0)
        return code;
    bench::FreshRoot root;
    std::string wav = root.File("large.wav");
    WriteWav(wav);
    if (sox_init() != SOX_SUCCESS)
        return 1;
    Codes();
    std::vector<bench::Side> sides{
        Repeat("decode, library", DecodeLibrary),
        Repeat("decode, sox", SoxDecoder()),
        Repeat("encode, library", EncodeLibrary),
        Repeat("encode, sox", SoxEncoder()),
        Repeat("read, CSoundFile", [&wav] { ReadSoundFile(wav); }),
        Repeat("read, read()", [&wav] { ReadPlain(wav); }),
    };
    auto t = bench::TimeSides(sides, options.rounds, 0.1);
    sox_quit();
    if (options.verbose)
        for (size_t side = 0; side < sides.size(); ++side)
            printf("%-18s %8.2f ms\n", sides[side].name.c_str(), bench::Median(t[side]) / 1e6);
    bench::RatioReport report("bench_wavelib");
    report.Add("OKI ADPCM decoding, sox's time / the library's", bench::Ratios(t[1], t[0]));
    report.Add("OKI ADPCM encoding, sox's time / the library's", bench::Ratios(t[3], t[2]));
    report.Add("WAV reading, CSoundFile::Read's time / read()'s", bench::Ratios(t[4], t[5]));
    report.Print();
    return 0;
}
