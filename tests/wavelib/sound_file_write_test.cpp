// Creating files: the RIFF WAVE layout that Close completes, and bare samples
// for the raw extensions.
#include "sound_file_fixture.h"
#include "support/file_size_limit.h"
#include "support/wave_images.h"

using namespace wave_images;
using namespace WaveLibrary;

namespace {

// Shares one round of create, write, close and load between the tests, and keeps what the writer
// reported on the way.
class SoundFileWriting : public SoundFileTest {
protected:
    // Creates name with the given format, writes the samples in two calls.
    std::string Write(const std::string& name, const WAVEFORMATEX& format,
                      const std::string& samples) {
        std::string path = InRoot(name);
        CSoundFile writer;
        writer.format = const_cast<WAVEFORMATEX*>(&format); // with any extra bytes behind it
        EXPECT_EQ(writer.Open(SOUNDFILE_CREATE, path.c_str(), 0), 0);
        EXPECT_TRUE(writer.IsOpen());
        // Message and buffer size are taken right after Open, so they describe the opening and not
        // the writes.
        message_ = writer.GetLastMessage();
        bufferSize_ = writer.GetBufferSize();
        // An odd count gives unequal halves, 2000 and 2001 of 4001, so padding has to wait for the
        // total. With a count of 0 both calls write nothing and must still return true.
        size_t half = samples.size() / 2;
        EXPECT_TRUE(writer.Write(samples.data(), LONG(half)));
        EXPECT_TRUE(writer.Write(samples.data() + half, LONG(samples.size() - half)));
        // The sizes and the pad byte are completed here, so the file is loaded after it.
        writer.Close();
        return Load(path);
    }

    // What the latest Write call found after opening; each call replaces both values.
    std::string message_;
    LONG bufferSize_ = 0;
};

TEST_F(SoundFileWriting, ARiffFileGetsItsSizesAtClose) {
    WAVEFORMATEX format = Format(WAVE_FORMAT_PCM, 2, 44100, 16);
    // All three rounds use one file name, and the empty one comes last: its file must be 46 bytes,
    // so creating has to drop the 4001 samples of the round before.
    for (size_t count : {size_t(4000), size_t(4001), size_t(0)}) {
        SCOPED_TRACE(count);
        std::string samples = Samples(count);
        std::string written = Write("out.wav", format, samples);
        ASSERT_GE(written.size(), 46u);
        EXPECT_EQ(written.substr(0, 4), "RIFF");
        // The size counts everything behind its own field, pad byte included. For 4001 samples the
        // file has 46 + 4001 + 1 = 4048 bytes, so RIFF says 4040 while the data chunk says 4001.
        EXPECT_EQ(WordAt(written, 4), written.size() - 8);
        EXPECT_EQ(written.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(WordAt(written, 16), 18u) << "a full WAVEFORMATEX, cbSize included";
        EXPECT_EQ(written.substr(20, 18), FmtBody(format, 18));
        EXPECT_EQ(written.substr(38, 4), "data");
        EXPECT_EQ(WordAt(written, 42), count);
        EXPECT_EQ(written.substr(46, count), samples);
        EXPECT_EQ(written.size(), 46 + count + count % 2) << "a pad byte after an odd size";
    }
    EXPECT_EQ(message_, "");
    // 176400 / 4. A file opened for reading gets half a second instead.
    EXPECT_EQ(bufferSize_, 44100) << "a quarter second of whole blocks";
}

TEST_F(SoundFileWriting, ExtraFormatBytesAndAnOddFmtChunk) {
    // The extra bytes have to lie directly behind the format, where cbSize says they are; the
    // writer reaches them through the format pointer.
    struct {
        WAVEFORMATEX wfx;
        BYTE extra[3];
    } record{Format(WAVE_FORMAT_ALAW, 1, 8000, 8), {1, 2, 3}};
    record.wfx.cbSize = 3;
    std::string written = Write("alaw.wav", record.wfx, "abc");
    // 18 + 3 = 21 is odd, so the fmt body ends at 41 and a pad byte follows. The data chunk then
    // starts at 42 and has its size at 46. The pad is not in the 21 but is counted by RIFF.
    EXPECT_EQ(WordAt(written, 16), 21u);
    EXPECT_EQ(written.substr(38, 4), std::string("\1\2\3\0", 4)) << "extra bytes, then a pad";
    EXPECT_EQ(written.substr(42, 4), "data");
    EXPECT_EQ(WordAt(written, 46), 3u);
    EXPECT_EQ(WordAt(written, 4), written.size() - 8);
}

TEST_F(SoundFileWriting, RawExtensionsWithAFormatTagWriteBareSamples) {
    // An odd count, so a pad byte added to a bare file would show.
    std::string samples = Samples(999);
    for (const char* name : {"out.mp3", "OUT.PCM", "out.Raw", "take.vOx"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Write(name, Format(WAVE_FORMAT_PCM, 1, 8000, 8), samples), samples);
        EXPECT_EQ(message_, "Save file as RAW (without RIFF wave header) format.");
    }
    // Bare samples take both a listed extension, in upper or lower case, and a format tag other
    // than 0. Each name below misses one of the two: out.raw has no tag, .wave is not listed, and
    // "raw" without a dot is no extension.
    WAVEFORMATEX untagged = Format(WAVE_FORMAT_PCM, 1, 8000, 8);
    untagged.wFormatTag = 0;
    for (const char* name : {"out.raw", "out.wave", "raw"}) {
        SCOPED_TRACE(name);
        // The conditional makes a temporary copy, which the reference keeps alive until the end of
        // the round.
        const WAVEFORMATEX& format =
            std::string(name) == "out.raw" ? untagged : Format(1, 1, 8000, 8);
        std::string written = Write(name, format, samples);
        EXPECT_EQ(written.substr(0, 4), "RIFF");
        EXPECT_EQ(written.substr(46, samples.size()), samples);
    }
}

// A writer that dies without Close (killed, or the power gone) leaves the
// sizes of its last full second, so the file reads up to there.
TEST_F(SoundFileWriting, TheSizesAreKeptCurrentAfterEachSecond) {
    WAVEFORMATEX format = Format(WAVE_FORMAT_PCM, 1, 8000, 8); // 8,000 bytes a second
    std::string path = InRoot("growing.wav");
    std::string samples = Samples(15000);
    CSoundFile writer;
    writer.format = &format;
    ASSERT_EQ(writer.Open(SOUNDFILE_CREATE, path.c_str(), 0), 0);
    // Three writes of 5000: the first stays below a second, the second reaches 10000 and updates
    // the sizes, and the third is only 5000 past that update, so the sizes still say 10000.
    for (size_t at = 0; at < samples.size(); at += 5000) {
        ASSERT_TRUE(writer.Write(samples.data() + at, 5000));
        if (at + 5000 < 8000)
            continue; // not yet a second: still in the I/O buffer
        SCOPED_TRACE(at + 5000);
        // Loaded while the writer is still open, which is the state a killed writer would leave
        // behind.
        std::string onDisk = Load(path);
        size_t current = 10000; // brought up to date at the write that passed a second
        // The file may be longer than its sizes say, since later samples can reach the disk before
        // the next update.
        ASSERT_GE(onDisk.size(), 46 + current);
        EXPECT_EQ(WordAt(onDisk, 42), current);
        EXPECT_EQ(WordAt(onDisk, 4), 46 + current - 8);
        CSoundFile reader;
        std::vector<BYTE> formatBuffer(SOUNDFILE_FORMAT_BUFFER);
        reader.format = reinterpret_cast<WAVEFORMATEX*>(formatBuffer.data());
        // A second CSoundFile opens the unfinished file by its path and must find it complete as
        // far as the sizes go.
        ASSERT_EQ(reader.Open(SOUNDFILE_OPEN, path.c_str(), 0), 0) << reader.GetLastMessage();
        std::vector<BYTE> block(20000);
        CBuffer buffer(block.data(), LONG(block.size()));
        // The block could take 20000 bytes, so it is the data size that ends the read at 10000.
        ASSERT_TRUE(reader.Read(buffer));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data()), size_t(buffer.length)),
                  samples.substr(0, current));
    }
    // Close brings the size up to all 15000, whatever the last update said.
    writer.Close();
    EXPECT_EQ(WordAt(Load(path), 42), samples.size());
}

// A full disk: Write says so and why, and Close gives the file the sizes of
// the samples it kept (the I/O buffer's bytes that never reached it are not
// counted).
TEST_F(SoundFileWriting, AFailedWriteSaysWhyAndTheFileKeepsWhatItHolds) {
    WAVEFORMATEX format = Format(WAVE_FORMAT_PCM, 2, 44100, 16);
    std::string path = InRoot("full.wav");
    std::string samples = Samples(100000);
    constexpr size_t kRoom = 30000;
    {
        // Stands in for the full disk: the file cannot grow past 30000 bytes. The writer is
        // declared later and so is destroyed first, while the limit still holds.
        test_support::FileSizeLimit full(kRoom);
        CSoundFile writer;
        writer.format = &format;
        ASSERT_EQ(writer.Open(SOUNDFILE_CREATE, path.c_str(), 0), 0);
        size_t written = 0;
        // written counts the bytes that Write accepted. Some of them may still be in the I/O
        // buffer when the limit is hit, so this can be more than the file keeps.
        while (written < samples.size() && writer.Write(samples.data() + written, 4000))
            written += 4000;
        EXPECT_LT(written, samples.size()) << "a write failed";
        EXPECT_EQ(writer.GetLastMessage(), "Error writing to the file: File too large.");
        // Even one byte must be refused: after a gap, later samples would no longer follow on from
        // those in the file.
        EXPECT_FALSE(writer.Write(samples.data(), 1)) << "nothing more goes in after a failure";
        writer.Close();
    }
    std::string kept = Load(path);
    ASSERT_GT(kept.size(), 46u);
    ASSERT_LE(kept.size(), kRoom);
    // Both sizes are checked against the real length and not a fixed number, since how much
    // reaches the file depends on the I/O buffer.
    EXPECT_EQ(WordAt(kept, 4), kept.size() - 8);
    EXPECT_EQ(WordAt(kept, 42), kept.size() - 46);
    // What was kept must be an unbroken start of the samples, with nothing missing in the middle.
    EXPECT_EQ(kept.substr(46), samples.substr(0, kept.size() - 46));
}

TEST_F(SoundFileWriting, WriteOnlyWritesToACreatedFile) {
    std::string path = Store("read.wav", Riff(Fmt(Format(1, 1, 8000, 8)) + Chunk("data", "abcd")));
    ASSERT_EQ(OpenPath(path), 0);
    // True means that no write failed, not that the bytes were stored. A caller has to check the
    // result of Open to know that there is a file to write to.
    EXPECT_TRUE(file_.Write("zzzz", 4)) << "nothing to write to, and so true";
    file_.Close();
    EXPECT_EQ(Load(path), Riff(Fmt(Format(1, 1, 8000, 8)) + Chunk("data", "abcd")));

    CSoundFile failed;
    WAVEFORMATEX format = Format(1, 1, 8000, 8);
    failed.format = &format;
    EXPECT_EQ(failed.Open(SOUNDFILE_CREATE, InRoot("absent/out.wav").c_str(), 0), 1);
    EXPECT_FALSE(failed.IsOpen());
    EXPECT_EQ(failed.GetLastMessage(),
              "mmioOpen() failed, error:The directory specification is incorrect. ");
    // The same holds after a failed create: there is no file, and Write still returns true.
    EXPECT_TRUE(failed.Write("zz", 2));
}

TEST_F(SoundFileWriting, ReadingWinsOverCreating) {
    std::string path = Store("both.wav", Riff(Fmt(Format(1, 1, 8000, 8)) + Chunk("data", "abcd")));
    // With both flags set the file is opened for reading. Creating would have emptied it, so the
    // four samples must still be there at the end.
    ASSERT_EQ(file_.Open(SOUNDFILE_OPEN | SOUNDFILE_CREATE, path.c_str(), 0), 0);
    EXPECT_EQ(file_.state, SoundFileState::Reading);
    EXPECT_TRUE(file_.Write("zzzz", 4));
    EXPECT_EQ(ReadAll(16), "abcd");
}

} // namespace
