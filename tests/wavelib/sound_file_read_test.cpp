// Opening RIFF WAVE files and images for reading: which layouts open, with
// which format and data, and which message a bad one leaves.
#include "sound_file_fixture.h"
#include "support/wave_images.h"

#include <sys/stat.h>

using namespace wave_images;
using namespace WaveLibrary;

namespace {

// A block is 4 bytes and a second 176400 bytes, the numbers behind many of the sizes below.
const WAVEFORMATEX kStereo16 = Format(WAVE_FORMAT_PCM, 2, 44100, 16);

// One image and what opening it must lead to. An empty data string doubles as the mark of a failed
// open, so a layout that opens without delivering anything cannot be described here.
struct Layout {
    const char* name;
    std::string image;
    std::string data; // what Read delivers; empty when the open fails
    const char* message;
};

// GoogleTest finds this through the namespace of Layout and prints the name where it would
// otherwise dump the whole struct, image included.
void PrintTo(const Layout& layout, std::ostream* out) {
    *out << layout.name;
}

std::vector<Layout> Layouts() {
    // 1000 bytes are 250 blocks of 4, the count that the fact chunk below states.
    std::string samples = Samples(1000);
    // The search goes RIFF form, then fmt, then data from behind the fmt chunk. Other chunks are
    // skipped, but a data chunk in front of fmt is not found. A data size is cut to what the image
    // holds, 5000 to 4, while 0x80000000 is negative as a LONG and counts as no data. The message
    // tells which step failed.
    return {
        {"16-byte fmt chunk", Riff(Fmt(kStereo16) + Chunk("data", samples)), samples, ""},
        {"18-byte fmt chunk", Riff(Fmt(kStereo16, 18) + Chunk("data", samples)), samples, ""},
        {"chunks before and between",
         Riff(Chunk("LIST", "INFOjunk!") + Chunk("odd ", "x") + Fmt(kStereo16) +
              Chunk("fact", Word(250)) + Chunk("data", samples)),
         samples, ""},
        {"odd data size", Riff(Fmt(kStereo16) + Chunk("data", "abc")), "abc", ""},
        {"data size beyond the end", Riff(Fmt(kStereo16) + Chunk("data", "abcd", 5000)), "abcd",
         ""},
        {"no data in the data chunk", Riff(Fmt(kStereo16) + Chunk("data", "")), "",
         "no data in the data chunk. (ref_code:-1)"},
        {"negative data size", Riff(Fmt(kStereo16) + Chunk("data", "ab", 0x80000000u)), "",
         "no data in the data chunk. (ref_code:-1)"},
        {"no fmt chunk", Riff(Chunk("data", samples)), "",
         "Error descending in wave file (ref_code:265)"},
        {"data before fmt", Riff(Chunk("data", samples) + Fmt(kStereo16)), "",
         "error reading data chunk. (ref_code:265)"},
        {"fmt size beyond the end", Riff(Chunk("fmt ", FmtBody(kStereo16, 16), 0x7FFFFF00u)), "",
         "error reading data chunk. (ref_code:265)"},
        {"fmt size beyond a LONG", Riff(Chunk("fmt ", FmtBody(kStereo16, 16), 0xFFFFFFFFu)), "",
         "Error ascending in File. (ref_code:263)"},
        {"no RIFF chunk", samples, "", "Error descending into file. (ref_code:265)"},
        {"other RIFF form", Chunk("RIFF", "AVI " + Fmt(kStereo16)), "",
         "Error descending into file. (ref_code:265)"},
        {"truncated header", std::string("RIFF\x20\0\0\0WA", 10), "",
         "Error descending into file. (ref_code:265)"},
        {"empty", "", "", "Error descending into file. (ref_code:265)"},
    };
}

// Joins the sound file fixture with the layout parameter. Each layout runs as a test of its own
// with a new fixture, so a failed open leaves nothing behind for the next.
class SoundFileLayouts : public SoundFileTest, public testing::WithParamInterface<Layout> {};

TEST_P(SoundFileLayouts, OpenAndRead) {
    const Layout& layout = GetParam();
    bool opens = !layout.data.empty();
    // Open returns 0 for success and 1 for failure; the reason is in the message, which must be
    // empty when the open succeeds.
    EXPECT_EQ(OpenImage(layout.image), opens ? 0 : 1);
    EXPECT_EQ(file_.IsOpen(), opens);
    EXPECT_EQ(file_.GetLastMessage(), layout.message);
    if (!opens) {
        // A failed open must also let go of its file handle, not just report that it is closed.
        EXPECT_EQ(file_.file, nullptr);
        return;
    }
    EXPECT_EQ(FormatBuffer()->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(FormatBuffer()->nChannels, 2);
    EXPECT_EQ(FormatBuffer()->nSamplesPerSec, 44100u);
    // A 16-byte fmt chunk has no cbSize field, so the value has to be set to 0 and not left to
    // chance.
    EXPECT_EQ(FormatBuffer()->cbSize, 0);
    EXPECT_FALSE(file_.rawFile);
    EXPECT_EQ(ReadAll(333), layout.data);
}

INSTANTIATE_TEST_SUITE_P(Images, SoundFileLayouts, testing::ValuesIn(Layouts()),
                         [](const auto& info) {
                             // Test names may hold just letters, digits and underscores, so
                             // "16-byte fmt chunk" becomes "16bytefmtchunk". Names must stay
                             // unique after this: two layouts that differ only in punctuation
                             // would clash.
                             std::string name;
                             for (char c : std::string(info.param.name))
                                 if (isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });

TEST_F(SoundFileTest, ReadStopsAtTheEndOfTheData) {
    // The junk chunk behind the data shows that the end comes from the data chunk's size and not
    // from the end of the image.
    ASSERT_EQ(OpenImage(Riff(Fmt(kStereo16) + Chunk("data", "0123456789") + Chunk("junk", "zz"))),
              0);
    EXPECT_EQ(file_.dataLength, 10);
    BYTE block[64];
    CBuffer buffer(block, sizeof block);
    ASSERT_TRUE(file_.Read(buffer));
    EXPECT_EQ(buffer.length, 10) << "a larger buffer gets only the remaining bytes";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 10), "0123456789");
    EXPECT_EQ(file_.position, 10);
    // The end is reported by a false result together with a length of 0; the short read before it
    // was still a success.
    EXPECT_FALSE(file_.Read(buffer));
    EXPECT_EQ(buffer.length, 0);
}

TEST_F(SoundFileTest, ReadsNamedFiles) {
    std::string samples = Samples(5000);
    // The same layout as a file on disk, opened by path instead of from memory.
    std::string path = Store("named.wav", Riff(Fmt(kStereo16) + Chunk("data", samples)));
    ASSERT_EQ(OpenPath(path), 0);
    EXPECT_EQ(ReadAll(4096), samples);
}

TEST_F(SoundFileTest, AFileThatCannotBeOpenedSaysWhy) {
    std::string absent = InRoot("absent.wav"), folder = InRoot("folder.wav");
    // 300 characters are more than the 255 that common file systems allow for one name, so the
    // open fails for a reason other than a missing file.
    std::string tooLong = InRoot(std::string(300, 'n'));
    // A folder with a .wav name exists but cannot be opened as a sound file, which separates the
    // "protected" message from "not found".
    mkdir(folder.c_str(), 0700);
    struct Case {
        std::string path, message;
    } cases[] = {
        {absent, "File ('" + absent + "') not found"},
        {InRoot("absent/a.wav"), "The directory specification is incorrect. "},
        {folder, "The file ('" + folder + "') is protected and cannot be opened."},
        {tooLong, "Another failure condition occurred. This is the default error for an "
                  "open-file failure. "},
    };
    for (const Case& c : cases) {
        // Cut short, since the path with the long name would fill the trace.
        SCOPED_TRACE(c.path.substr(0, 80));
        EXPECT_EQ(OpenPath(c.path), 1);
        EXPECT_FALSE(file_.IsOpen());
        EXPECT_EQ(file_.GetLastMessage(), "mmioOpen() failed, error:" + c.message);
    }
}

// Half of nAvgBytesPerSec, rounded down to whole blocks: 11025 stereo has 44100 bytes a second,
// half is 22050, and 5512 blocks of 4 make 22048. Without a block align the half is still found,
// and without a byte rate the size is one block, so it does not drop to 0.
TEST_F(SoundFileTest, TheBufferSizeIsHalfASecondOfWholeBlocks) {
    struct Case {
        const char* name;
        WAVEFORMATEX format;
        LONG bufferSize;
    } cases[] = {
        {"stereo 16 bits", kStereo16, 88200},
        {"odd rate mono 8 bits", Format(WAVE_FORMAT_PCM, 1, 11025, 8), 5512},
        {"odd rate stereo 16 bits", Format(WAVE_FORMAT_PCM, 2, 11025, 16), 22048},
        {"no block align", {1, 2, 22050, 88200, 0, 16, 0}, 44100},
        {"no block align, no width", {1, 0, 22050, 88200, 0, 0, 0}, 44100},
        {"no bytes per second", {1, 2, 22050, 0, 4, 16, 0}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSoundFile reader;
        BYTE formatBuffer[60] = {};
        // Open writes the format it reads through this pointer, so the buffer must be set first
        // and must outlive the reader.
        reader.format = reinterpret_cast<WAVEFORMATEX*>(formatBuffer);
        std::string image = Riff(Fmt(c.format) + Chunk("data", "abcd"));
        ASSERT_EQ(reader.Open(SOUNDFILE_OPEN | SOUNDFILE_MEMORY, image.data(), LONG(image.size())),
                  0);
        EXPECT_EQ(reader.GetBufferSize(), c.bufferSize);
    }
}

// A fmt chunk larger than the format buffer is cut to it; cbSize is cut so
// that 18 + cbSize never reaches past the bytes that were read.
TEST_F(SoundFileTest, ALongFmtChunkIsCutToTheFormatBuffer) {
    WAVEFORMATEX adpcm = Format(WAVE_FORMAT_ADPCM, 1, 8000, 4);
    // 18 bytes of WAVEFORMATEX and 100 extra bytes make the chunk of 118 bytes, more than the 60
    // that the format buffer holds.
    adpcm.cbSize = 100;
    std::string extra = Samples(100, 3);
    ASSERT_EQ(OpenImage(Riff(Chunk("fmt ", FmtBody(adpcm, 118, extra)) + Chunk("data", "ab"))), 0);
    EXPECT_EQ(FormatBuffer()->wFormatTag, WAVE_FORMAT_ADPCM);
    // 60 - 18 leaves 42 extra bytes. Code that trusts cbSize would run past the buffer if the
    // file's 100 were kept.
    EXPECT_EQ(FormatBuffer()->cbSize, SOUNDFILE_FORMAT_BUFFER - 18);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(FormatBytes()) + 18, 42),
              extra.substr(0, 42));
    // An unsupported format leaves a message but does not fail the open: the result is 0 and the
    // data can be read as stored. A message alone is therefore no sign of failure.
    EXPECT_EQ(file_.GetLastMessage(), "wave format not supported. (ref_code:512)");
    EXPECT_EQ(ReadAll(16), "ab") << "the data chunk is still found behind the cut";
}

TEST_F(SoundFileTest, ShortFmtChunksReadAsZeros) {
    FormatBuffer()->nSamplesPerSec = 12345; // left from an earlier use of the buffer
    WAVEFORMATEX pcm = kStereo16;
    pcm.cbSize = 9; // claims extra bytes that the chunk does not hold
    ASSERT_EQ(OpenImage(Riff(Chunk("fmt ", FmtBody(pcm, 18)) + Chunk("data", "ab"))), 0);
    EXPECT_EQ(FormatBuffer()->cbSize, 0);
    // A 17-byte chunk holds one byte of cbSize: no extra bytes were read.
    WAVEFORMATEX oki = Format(WAVE_FORMAT_DIALOGIC_OKI_ADPCM, 1, 8000, 4);
    oki.cbSize = 64;
    ASSERT_EQ(OpenImage(Riff(Chunk("fmt ", FmtBody(oki, 17)) + Chunk("data", "ab"))), 0);
    // The one byte that was read holds the 64, yet half a field does not count, so cbSize must
    // come out as 0.
    EXPECT_EQ(FormatBuffer()->cbSize, 0);
    // Four bytes cover the tag and the channel count. The rate must read as 0, not as the 8000
    // that the open before left in the same buffer.
    ASSERT_EQ(OpenImage(Riff(Chunk("fmt ", FmtBody(pcm, 4)) + Chunk("data", "ab"))), 0);
    EXPECT_EQ(FormatBuffer()->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(FormatBuffer()->nChannels, 2);
    EXPECT_EQ(FormatBuffer()->nSamplesPerSec, 0u);
    EXPECT_EQ(FormatBuffer()->nBlockAlign, 0);
    // With neither a block align nor a byte rate the size still has to be positive, or a reader
    // that allocates by it would have no room to read into.
    EXPECT_GT(file_.GetBufferSize(), 0);
}

} // namespace
