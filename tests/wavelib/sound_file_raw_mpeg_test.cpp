// Files without a RIFF chunk: raw sample data chosen by extension, and MPEG
// audio Layer III streams recognised by their first frame header.
#include "sound_file_fixture.h"
#include "support/wave_images.h"

using namespace wave_images;
using namespace WaveLibrary;

namespace {

// The MPEG format begins with a WAVEFORMATEX and adds 12 bytes, 30 in all. The pointer must
// therefore lead to the fixture's 60-byte buffer, not to a bare WAVEFORMATEX.
const MPEGLAYER3WAVEFORMAT& Mp3(const WAVEFORMATEX* format) {
    return *reinterpret_cast<const MPEGLAYER3WAVEFORMAT*>(format);
}

TEST_F(SoundFileTest, ARawExtensionWithAFormatTagReadsRawData) {
    // The upper-case extension must be recognised as well. With no header to skip, all 3000 bytes
    // count as data.
    std::string samples = Samples(3000);
    std::string path = Store("take.RAW", samples);
    *FormatBuffer() = Format(WAVE_FORMAT_PCM, 1, 8000, 16);
    ASSERT_EQ(OpenPath(path), 0);
    EXPECT_TRUE(file_.rawFile);
    EXPECT_EQ(file_.dataLength, 3000);
    EXPECT_EQ(file_.GetLastMessage(), "Open file as RAW format.");
    EXPECT_EQ(FormatBuffer()->nSamplesPerSec, 8000u) << "the caller's description stays";
    // 8000 samples of 2 bytes are 16000 bytes a second, and the buffer takes half of that.
    EXPECT_EQ(file_.GetBufferSize(), 8000);
    EXPECT_EQ(ReadAll(1024), samples);
}

TEST_F(SoundFileTest, ARawExtensionWithoutAFormatTagIsNotRaw) {
    std::string path = Store("take.RAW", Samples(3000));
    // The fixture leaves the tag at 0, so nothing describes the samples. The name alone does not
    // make the file raw; the ordinary RIFF search runs and fails.
    EXPECT_EQ(OpenPath(path), 1);
    EXPECT_EQ(file_.GetLastMessage(), "Error descending into file. (ref_code:265)");
    EXPECT_FALSE(file_.IsOpen());
}

TEST_F(SoundFileTest, OtherExtensionsAndImagesAreNeverRaw) {
    *FormatBuffer() = Format(WAVE_FORMAT_PCM, 1, 8000, 16);
    // The format tag is set here, so only the name can rule out raw reading. "raw" has no dot, and
    // in "take.raw.txt" the extension is the last part.
    for (const char* name : {"take.wav", "take.mp3", "raw", "take.raw.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(OpenPath(Store(name, Samples(300))), 1);
        EXPECT_EQ(file_.GetLastMessage(), "Error descending into file. (ref_code:265)");
    }
    // An image has no name, so it has no extension to go by, even with a tag set.
    EXPECT_EQ(OpenImage(Samples(300)), 1);
}

// A frame header inside the tag would be a Layer II stream; the search must
// start behind the tag, at 10 + 4096, and find the Layer III header there.
TEST_F(SoundFileTest, AnMpegStreamBehindAnId3TagIsDescribed) {
    // The decoy lies 100 bytes into the tag body, where a search that ignored the tag would meet
    // it first.
    std::string tagBody = std::string(100, 'i') + MpegHeader(kMpeg1, kLayer2, 9, 0, 0);
    std::string stream =
        Id3Tag(4096, tagBody) + MpegHeader(kMpeg1, kLayer3, 9, 0, 0) + std::string(2000, '\0');
    // Checks the test's own image: 10 header bytes and 4096 of body put the wanted frame at 4106.
    ASSERT_EQ(stream.find(MpegHeader(kMpeg1, kLayer3, 9, 0, 0)), 4106u);
    ASSERT_EQ(OpenImage(stream), 0);
    const MPEGLAYER3WAVEFORMAT& mp3 = Mp3(FormatBuffer());
    EXPECT_EQ(mp3.wfx.wFormatTag, WAVE_FORMAT_MPEGLAYER3);
    EXPECT_EQ(mp3.wfx.nChannels, 2);
    EXPECT_EQ(mp3.wfx.nSamplesPerSec, 44100u);
    // 16000 bytes a second is a bit rate of 128 kbit/s.
    EXPECT_EQ(mp3.wfx.nAvgBytesPerSec, 16000u);
    EXPECT_EQ(mp3.wfx.nBlockAlign, 1);
    EXPECT_EQ(mp3.wfx.wBitsPerSample, 0);
    // cbSize counts the bytes behind the 18-byte WAVEFORMATEX, the fields checked from wID on.
    EXPECT_EQ(mp3.wfx.cbSize, 12);
    EXPECT_EQ(mp3.wID, MPEGLAYER3_ID_MPEG);
    EXPECT_EQ(mp3.fdwFlags, MPEGLAYER3_FLAG_PADDING_OFF);
    EXPECT_EQ(mp3.nBlockSize, 415);
    EXPECT_EQ(mp3.nFramesPerBlock, 1);
    EXPECT_EQ(mp3.nCodecDelay, 1393);
    EXPECT_TRUE(file_.rawFile);
    EXPECT_EQ(file_.dataLength, LONG(stream.size()));
    // Open succeeds although it leaves a message. No converter is set up for this format, so the
    // caller gets the stream undecoded.
    EXPECT_EQ(file_.GetLastMessage(), "wave format not supported. (ref_code:512)");
    EXPECT_EQ(file_.converter, nullptr);
    EXPECT_EQ(ReadAll(1000), stream) << "reading starts at offset 0, tag included";
}

// The arguments after the layer are the bit rate index, the sample rate index and the channel
// mode, where 3 is mono. The version changes what an index means: rate index 0 is 44100, 22050 or
// 11025 Hz, and bit rate index 14 is 40000 bytes a second in MPEG-1 but 20000 in MPEG-2.
TEST_F(SoundFileTest, MpegHeadersGiveTheirFormat) {
    struct Case {
        const char* name;
        std::string header;
        WORD channels;
        DWORD rate;
        DWORD bytesPerSecond;
        WORD blockSize;
    } cases[] = {
        {"MPEG-1 mono", MpegHeader(kMpeg1, kLayer3, 9, 0, 3), 1, 44100, 16000, 415},
        {"MPEG-1 48 kHz", MpegHeader(kMpeg1, kLayer3, 14, 1, 1), 2, 48000, 40000, 955},
        {"MPEG-1 32 kHz", MpegHeader(kMpeg1, kLayer3, 1, 2, 0), 2, 32000, 4000, 144},
        {"reserved version is MPEG-1", MpegHeader(1, kLayer3, 9, 0, 0), 2, 44100, 16000, 415},
        {"MPEG-2 22050 Hz", MpegHeader(kMpeg2, kLayer3, 8, 0, 0), 2, 22050, 8000, 207},
        {"MPEG-2 24000 Hz", MpegHeader(kMpeg2, kLayer3, 8, 1, 0), 2, 24000, 8000, 192},
        {"MPEG-2 16000 Hz", MpegHeader(kMpeg2, kLayer3, 14, 2, 0), 2, 16000, 20000, 720},
        {"MPEG-2.5 11025 Hz", MpegHeader(kMpeg25, kLayer3, 1, 0, 3), 1, 11025, 1000, 51},
        {"MPEG-2.5 12000 Hz", MpegHeader(kMpeg25, kLayer3, 1, 1, 3), 1, 12000, 1000, 48},
        {"MPEG-2.5 8000 Hz", MpegHeader(kMpeg25, kLayer3, 4, 2, 0), 2, 8000, 4000, 288},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Four bytes of junk make the search move on from offset 0. The zeros behind the header
        // are needed because a header at the very end of an image is not accepted. The format
        // buffer is reused, so each stream has to overwrite the fields of the one before.
        ASSERT_EQ(OpenImage("junk" + c.header + std::string(400, '\0')), 0);
        const MPEGLAYER3WAVEFORMAT& mp3 = Mp3(FormatBuffer());
        EXPECT_EQ(mp3.wfx.nChannels, c.channels);
        EXPECT_EQ(mp3.wfx.nSamplesPerSec, c.rate);
        EXPECT_EQ(mp3.wfx.nAvgBytesPerSec, c.bytesPerSecond);
        EXPECT_EQ(mp3.nBlockSize, c.blockSize);
    }
}

// Each image fails for one reason. Sample rate index 3 and bit rate indexes 0 and 15 give no
// usable rate. The cut tag claims 50000 bytes but only 20 are present, so the jump behind it
// leaves the image. The last header is sound but lies 30000 bytes in, further than the search
// goes.
TEST_F(SoundFileTest, HeadersWithoutAUsableFormatAreNotRecognised) {
    struct Case {
        const char* name;
        std::string image;
    } cases[] = {
        {"Layer II", MpegHeader(kMpeg1, kLayer2, 9, 0, 0) + std::string(400, '\0')},
        {"Layer I", MpegHeader(kMpeg1, 3, 9, 0, 0) + std::string(400, '\0')},
        {"reserved rate", MpegHeader(kMpeg1, kLayer3, 9, 3, 0) + std::string(400, '\0')},
        {"free bit rate", MpegHeader(kMpeg1, kLayer3, 0, 0, 0) + std::string(400, '\0')},
        {"invalid bit rate", MpegHeader(kMpeg1, kLayer3, 15, 0, 0) + std::string(400, '\0')},
        {"header at the very end", std::string(400, '\0') + MpegHeader(kMpeg1, kLayer3, 9, 0, 0)},
        {"tag larger than the image", Id3Tag(50000).substr(0, 20)},
        {"sync beyond the search",
         std::string(30000, '\0') + MpegHeader(kMpeg1, kLayer3, 9, 0, 0) + std::string(40, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An unusable MPEG header gets no message of its own; it ends like a file that simply has
        // no RIFF chunk.
        EXPECT_EQ(OpenImage(c.image), 1);
        EXPECT_EQ(file_.GetLastMessage(), "Error descending into file. (ref_code:265)");
    }
}

TEST_F(SoundFileTest, AFormatBufferTooSmallForMpegRefusesTheStream) {
    // 18 bytes hold a WAVEFORMATEX but not the 30 of the MPEG format. The stream is refused, not
    // described in part, though the same header opens with the full buffer.
    file_.formatSize = 18;
    EXPECT_EQ(OpenImage(MpegHeader(kMpeg1, kLayer3, 9, 0, 0) + std::string(400, '\0')), 1);
    EXPECT_EQ(file_.GetLastMessage(), "Error descending into file. (ref_code:265)");
}

} // namespace
