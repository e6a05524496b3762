// Files that sox writes are read as sox reads them, and files that the wave
// library writes are read by sox with the same format and samples.
#include "sound_file_fixture.h"
#include "sox_peer.h"
#include "support/wave_images.h"

#include <wavelib/adpcm_buffer.h>

using namespace sox_peer;
using namespace WaveLibrary;

namespace {

// Reads until ReadConverted returns false and joins the pieces. Only the first buffer.length bytes
// of each round are taken, since the last piece may be shorter than the buffer. The file must be
// open already, as the buffer is sized from it.
std::string ReadAllConverted(CSoundFile& file) {
    CBuffer buffer(file.GetBufferSize(), true);
    std::string all;
    while (file.ReadConverted(buffer))
        all.append(reinterpret_cast<const char*>(buffer.data), size_t(buffer.length));
    return all;
}

// One file for sox to make, with the format fields that the library must then report for it.
struct SoxFile {
    const char* name;
    std::vector<std::string> encoding; // sox's format options for the file
    WORD tag, channels, bits;
    DWORD rate;
};

// GoogleTest finds this function by argument type and prints the file name for a parameter instead
// of its raw bytes.
void PrintTo(const SoxFile& file, std::ostream* out) {
    *out << file.name;
}

class SoxWrites : public SoundFileTest, public testing::WithParamInterface<SoxFile> {};

// sox makes the file from a tone; what the library reads (converted to PCM
// where the file is not PCM) must equal sox's own reading of the file.
TEST_P(SoxWrites, TheLibraryReadsWhatSoxReads) {
    const SoxFile& c = GetParam();
    std::string path = InRoot(c.name);
    // Dithering is switched off with -D here and in the later runs that compare exactly, since its
    // noise would make equal samples differ.
    std::vector<std::string> make = {
        "-D", "-n", "-r", std::to_string(c.rate), "-c", std::to_string(c.channels)};
    make.insert(make.end(), c.encoding.begin(), c.encoding.end());
    make.insert(make.end(), {path, "synth", "0.7", "sine", "300", "sine", "1250"});
    Sox(make);
    bool pcm = c.tag == WAVE_FORMAT_PCM;
    // The library leaves 8 bit PCM as it is and turns the G.711 files into 16 bit samples, so sox
    // is asked for the matching width.
    std::string soxRead = Sox({"-D", path, "-t", "raw", "-e", "signed-integer", "-b",
                               pcm && c.bits == 8 ? "8" : "16", "-"});
    // sox was asked for signed bytes, while WAVE holds 8 bit samples unsigned. Flipping the top
    // bit moves signed 0 to 0x80, the middle of the unsigned range, and -128 to 0.
    if (pcm && c.bits == 8)
        for (char& byte : soxRead)
            byte = char(BYTE(byte) ^ 0x80); // back to the file's unsigned samples

    ASSERT_EQ(OpenPath(path), 0) << file_.GetLastMessage();
    EXPECT_EQ(FormatBuffer()->wFormatTag, c.tag);
    EXPECT_EQ(FormatBuffer()->nChannels, c.channels);
    EXPECT_EQ(FormatBuffer()->nSamplesPerSec, c.rate);
    EXPECT_EQ(FormatBuffer()->wBitsPerSample, c.bits);
    std::string read = ReadAllConverted(file_);
    // Lengths are compared first, so that lost or surplus samples show up as two numbers. The
    // contents are then compared inside EXPECT_TRUE, which keeps a failure from printing binary
    // data.
    ASSERT_EQ(read.size(), soxRead.size());
    EXPECT_TRUE(read == soxRead) << "the samples differ";
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, SoxWrites,
    testing::Values(
        SoxFile{"pcm16-stereo.wav",
                {"-b", "16", "-e", "signed-integer"},
                WAVE_FORMAT_PCM,
                2,
                16,
                44100},
        SoxFile{
            "pcm8-mono.wav", {"-b", "8", "-e", "unsigned-integer"}, WAVE_FORMAT_PCM, 1, 8, 11025},
        SoxFile{"alaw-mono.wav", {"-e", "a-law"}, WAVE_FORMAT_ALAW, 1, 8, 8000},
        SoxFile{"mulaw-stereo.wav", {"-e", "u-law"}, WAVE_FORMAT_MULAW, 2, 8, 22050}),
    [](const auto& info) {
        // Test names may not contain dots or dashes, so "pcm16-stereo.wav" becomes
        // "pcm16stereowav". Names must still differ after this, or the suite cannot be registered.
        std::string name;
        for (char ch : std::string(info.param.name))
            if (isalnum(static_cast<unsigned char>(ch)))
                name += ch;
        return name;
    });

// sox's OKI ADPCM decoder rounds its steps its own way: the two decodings of
// the same codes agree closely but not to the bit.
TEST_F(SoundFileTest, SoxOkiAdpcmIsDecodedCloseToSox) {
    std::string path = InRoot("sox.vox");
    Sox({"-D", "-n", "-r", "8000", "-c", "1", path, "synth", "1", "sine", "300", "sine", "1250"});
    // A vox file has no header, so its type, rate and channel count have to be given again for
    // reading.
    std::string soxRead = Sox({"-D", "-t", "vox", "-r", "8000", "-c", "1", path, "-t", "raw", "-e",
                               "signed-integer", "-b", "16", "-"});
    *FormatBuffer() = wave_images::Format(WAVE_FORMAT_DIALOGIC_OKI_ADPCM, 1, 8000, 4);
    // The format is filled in before opening, because bare codes cannot tell the library their
    // rate or channel count.
    ASSERT_EQ(OpenPath(path), 0);
    std::string read = ReadAllConverted(file_);
    // Each 4 bit code gives one 16 bit sample in both decoders, so the lengths must match exactly
    // even though the samples only come close.
    ASSERT_EQ(read.size(), soxRead.size());
    EXPECT_GT(SignalToNoise(Samples16(soxRead), Samples16(read)), 40.0);
}

TEST_F(SoundFileTest, SoxMpegStreamsAreRecognised) {
    std::string path = InRoot("sox.mp3");
    Sox({"-n", "-r", "22050", "-c", "1", path, "synth", "1", "sine", "440"});
    ASSERT_EQ(OpenPath(path), 0);
    EXPECT_EQ(FormatBuffer()->wFormatTag, WAVE_FORMAT_MPEGLAYER3);
    // Info returns sox's answer as text, so the library's numbers are turned into text for the
    // comparison.
    EXPECT_EQ(std::to_string(FormatBuffer()->nChannels), Info(path, "c"));
    EXPECT_EQ(std::to_string(FormatBuffer()->nSamplesPerSec), Info(path, "r"));
    // The stream has no RIFF header to leave out, so the whole file counts as data.
    EXPECT_EQ(file_.dataLength, LONG(Load(path).size()));
}

class LibraryWrites : public SoundFileTest {
protected:
    // Unlike its namesake in SoundFileWriting, this writes in one call and returns the path, so
    // that sox and the library can each open the file.
    std::string Write(const std::string& name, const WAVEFORMATEX& format,
                      const std::string& bytes) {
        std::string path = InRoot(name);
        CSoundFile writer;
        WAVEFORMATEX record = format;
        writer.format = &record;
        EXPECT_EQ(writer.Open(SOUNDFILE_CREATE, path.c_str(), 0), 0);
        EXPECT_TRUE(writer.Write(bytes.data(), LONG(bytes.size())));
        return path;
    }
};

// sox's samples are compared with the library's own reading of the file: G.711
// has two codes for zero, so its bytes need not survive sox unchanged.
TEST_F(LibraryWrites, SoxReadsTheSameFormatAndSamples) {
    struct Case {
        const char* name;
        WAVEFORMATEX format;
        // Whole blocks in each case: 40000 bytes are 10000 blocks of 4, and 8002 are 4001 blocks
        // of 2. The odd 8001 also brings in the pad byte, which neither reader may take for a
        // sample.
        size_t bytes;
        const char* encoding;
        std::vector<std::string> raw; // sox's options for the samples as the library reads them
    } cases[] = {
        {"pcm16.wav",
         wave_images::Format(WAVE_FORMAT_PCM, 2, 44100, 16),
         40000,
         "Signed Integer PCM",
         {"-e", "signed-integer", "-b", "16"}},
        {"pcm8-odd.wav",
         wave_images::Format(WAVE_FORMAT_PCM, 1, 11025, 8),
         8001,
         "Unsigned Integer PCM",
         {"-e", "unsigned-integer", "-b", "8"}},
        {"alaw.wav",
         wave_images::Format(WAVE_FORMAT_ALAW, 1, 8000, 8),
         8000,
         "A-law",
         {"-e", "signed-integer", "-b", "16"}},
        {"mulaw.wav",
         wave_images::Format(WAVE_FORMAT_MULAW, 2, 8000, 8),
         8002,
         "u-law",
         {"-e", "signed-integer", "-b", "16"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string samples = wave_images::Samples(c.bytes, 9);
        std::string path = Write(c.name, c.format, samples);
        EXPECT_EQ(Info(path, "t"), "wav");
        EXPECT_EQ(Info(path, "e"), c.encoding);
        EXPECT_EQ(Info(path, "c"), std::to_string(c.format.nChannels));
        EXPECT_EQ(Info(path, "r"), std::to_string(c.format.nSamplesPerSec));
        EXPECT_EQ(Info(path, "b"), std::to_string(c.format.wBitsPerSample));

        CSoundFile reader;
        // When reading, Open stores the file's format through this pointer, so the buffer has to
        // be attached first.
        BYTE formatBuffer[SOUNDFILE_FORMAT_BUFFER] = {};
        reader.format = reinterpret_cast<WAVEFORMATEX*>(formatBuffer);
        ASSERT_EQ(reader.Open(SOUNDFILE_OPEN, path.c_str(), 0), 0);
        std::string read = ReadAllConverted(reader);
        // Only PCM comes back byte for byte. The G.711 cases are read as 16 bit samples, so 8000
        // A-law bytes become 16000 bytes and cannot be compared with what was written.
        if (c.format.wFormatTag == WAVE_FORMAT_PCM) {
            EXPECT_TRUE(read == samples) << "the library reads back other samples";
        }
        std::vector<std::string> args = {"-D", path, "-t", "raw"};
        // These options describe sox's output and therefore have to stand before the final "-",
        // which sends it to standard output.
        args.insert(args.end(), c.raw.begin(), c.raw.end());
        args.push_back("-");
        EXPECT_TRUE(Sox(args) == read) << "sox reads other samples";
    }
}

// The library's encoder against sox's decoder: the tone must come back.
TEST_F(LibraryWrites, SoxDecodesTheLibrarysOkiAdpcm) {
    std::string tone;
    std::vector<double> original;
    // Two seconds at 8000 Hz. The two amplitudes add up to at most 18000, so the sum fits a 16 bit
    // sample without clipping.
    for (int i = 0; i < 16000; ++i) {
        int sample = int(12000 * std::sin(i * 2 * M_PI * 300 / 8000) +
                         6000 * std::sin(i * 2 * M_PI * 1250 / 8000));
        original.push_back(sample);
        // Low byte first, as 16 bit PCM is stored: 0x1234 becomes 0x34, 0x12.
        tone += char(sample);
        tone += char(sample >> 8);
    }
    WAVEFORMATEX pcm = wave_images::Format(WAVE_FORMAT_PCM, 1, 8000, 16);
    WAVEFORMATEX oki = wave_images::Format(WAVE_FORMAT_DIALOGIC_OKI_ADPCM, 1, 8000, 4);
    CADPCMBuffer encoder;
    // The encoder is given its source format first, then the target in Open; the codes are fetched
    // after Convert has taken the samples.
    encoder.SetSource(&pcm);
    ASSERT_EQ(encoder.Open(&oki), 0);
    ASSERT_EQ(encoder.Convert(reinterpret_cast<const BYTE*>(tone.data()), LONG(tone.size())), 0);
    BYTE* codes = nullptr;
    LONG length = 0;
    ASSERT_EQ(encoder.GetOutput(&codes, &length), 0);

    std::string path =
        Write("library.vox", oki, std::string(reinterpret_cast<char*>(codes), size_t(length)));
    EXPECT_EQ(Load(path).size(), size_t(length)) << "bare codes, no header";
    std::string soxRead = Sox({"-D", "-t", "vox", "-r", "8000", "-c", "1", path, "-t", "raw", "-e",
                               "signed-integer", "-b", "16", "-"});
    // 16000 samples make 16000 codes, two to a byte, and sox must return 32000 bytes: no code is
    // lost or added at the end.
    ASSERT_EQ(soxRead.size(), tone.size());
    // The codec's own quantisation noise is about 25 dB below this tone.
    EXPECT_GT(SignalToNoise(original, Samples16(soxRead)), 22.0);
}

} // namespace
