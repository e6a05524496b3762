// VirtualDevSource's recording to file: Record's answers, the file's
// contents, the texts and OnRecordEnd, and the end of a recording by each of
// its causes. MultiThreaded, so that the texts and the events keep one order.
#include "capture_fixture.h"

#include "support/file_size_limit.h"
#include "support/results.h"
#include "support/test_root.h"

#include <gmock/gmock.h>

#include <unistd.h>

#include <cstring>

namespace server_test {
namespace {

using test_support::InRoot;
using test_support::ReadFile;
using testing::ElementsAre;
using testing::HasSubstr;

// Entries have the form "text|code" in which EventLog stores each OnDebug.
constexpr const char* kStop = "Stop recording.|0";
constexpr const char* kEnd = "End of recording.|2";

// Copies the bytes because the offset may be unaligned. The caller must have checked that at + 4
// lies within the string.
uint32_t Word(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    memcpy(&value, bytes.data() + at, 4);
    return value;
}

// A finished RIFF WAVE file of 2 channels, 16 bits, 44,100 Hz holding data
// (a format chunk of the record as the wave library writes it, then data).
void ExpectWav(const std::string& path, const std::string& data) {
    std::string file = ReadFile(path);
    ASSERT_GE(file.size(), 44u) << path;
    uint32_t fmtSize = Word(file, 16);
    // The format chunk's body starts at 20, after the 12-byte RIFF header and an 8-byte chunk
    // header; the data chunk has an 8-byte header too. A format size of 16 gives 20 + 16 + 8 = 44,
    // one of 18 gives 46.
    size_t dataAt = 20 + fmtSize + 8;
    ASSERT_EQ(file.size(), dataAt + data.size()) << path;
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own 8-byte header: a file of 4140 bytes stores 4132.
    EXPECT_EQ(Word(file, 4), file.size() - 8) << "the RIFF size was written at the close";
    EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
    // Two 16-bit fields are read as one little-endian word: the tag 1 in the low half, the
    // channels in the high half.
    EXPECT_EQ(Word(file, 20), (2u << 16) | 1u) << "PCM, 2 channels";
    EXPECT_EQ(Word(file, 24), 44100u);
    // 44100 frames of 4 bytes each.
    EXPECT_EQ(Word(file, 28), 176400u);
    EXPECT_EQ(Word(file, 32), (16u << 16) | 4u) << "block align 4, 16 bits";
    EXPECT_EQ(file.substr(dataAt - 8, 4), "data");
    EXPECT_EQ(Word(file, dataAt - 4), data.size());
    // Compared inside EXPECT_TRUE, so a mismatch does not print thousands of binary bytes.
    EXPECT_TRUE(file.substr(dataAt) == data) << "the samples as played";
}

// An empty name is passed as a null BSTR, which COM treats as an empty string; this is the call
// that stops a recording.
HRESULT Record(IVirtualDevSource* source, const std::u16string& name) {
    BSTR text = name.empty() ? nullptr : SysAllocString(name.c_str());
    HRESULT status = source->Record(text);
    SysFreeString(text);
    return status;
}

std::u16string Wide(const std::string& narrow) {
    return std::u16string(narrow.begin(), narrow.end());
}

class Recording : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        ASSERT_HR(source_->put_StreamMode(MultiThreaded), S_OK);
        ASSERT_HR(source_->put_Connected(VARIANT_TRUE), S_OK);
    }

    void Open() {
        player_.Open(44100, 16, 2);
        ASSERT_TRUE(PumpUntil([&] { return log_.Has("start"); }));
    }

    // Plays one buffer and waits for its OnStreamData.
    void Chunk(const std::string& bytes) {
        // Counted before playing, because an equal chunk may already be logged: a second chunk of
        // 4096 bytes has to wait for a count of 2.
        size_t before = log_.Count("data " + std::to_string(bytes.size()));
        player_.Play(bytes);
        ASSERT_TRUE(
            PumpUntil([&] { return log_.Count("data " + std::to_string(bytes.size())) > before; }));
    }

    // The texts after "Connected" and the stream start.
    std::vector<std::string> LaterTexts() {
        std::vector<std::string> texts = log_.Texts();
        // The min keeps the erase within the list when fewer than two texts have arrived.
        texts.erase(texts.begin(), texts.begin() + std::min<size_t>(2, texts.size()));
        return texts;
    }

    ChannelPlayer player_;
};

TEST_F(Recording, RecordAnswersByTheStateItMeets) {
    EXPECT_HR(Record(source_, u""), S_OK) << "idle: nothing to stop";
    EXPECT_HR(source_->Record(nullptr), S_OK);
    EXPECT_HR(Record(source_, u"a.wav"), E_FAIL);
    EXPECT_EQ(ErrorDescription(), "Not in streaming mode.|VirtualDevSource");
    EXPECT_THAT(log_.Texts(), ElementsAre("Connected to Morlenk/Out Driver.|0"));
}

TEST_F(Recording, TheLastNameBeforeTheNextChunkIsRecordedUntilRecordWithoutAName) {
    Open();
    std::string a = InRoot("a.wav"), b = InRoot("b.wav");
    ASSERT_HR(Record(source_, Wide(a)), S_OK);
    ASSERT_HR(Record(source_, Wide(b)), S_OK) << "a pending name is replaced";
    std::string first = Pattern(4096), second = Pattern(4096, 9);
    Chunk(first);
    EXPECT_HR(Record(source_, u"c.wav"), E_FAIL);
    EXPECT_EQ(ErrorDescription(), "Recording!|VirtualDevSource");
    Chunk(second);
    ASSERT_HR(Record(source_, u""), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return log_.Has("record-end"); }));

    ExpectWav(b, first + second);
    EXPECT_NE(access(a.c_str(), F_OK), 0) << "only the last name is created";
    EXPECT_THAT(LaterTexts(), ElementsAre("Start record to file:'" + b + "'.|0", kStop, kEnd));
    EXPECT_THAT(log_.Stream(), ElementsAre("start", "data 4096", "data 4096", "record-end"));
    // After its end a new recording may start.
    EXPECT_HR(Record(source_, Wide(InRoot("d.wav"))), S_OK);
}

TEST_F(Recording, TheStreamsEndEndsTheRecordingFirst) {
    Open();
    std::string path = InRoot("ends.wav");
    ASSERT_HR(Record(source_, Wide(path)), S_OK);
    std::string data = Pattern(3000);
    Chunk(data);
    player_.Close();
    ASSERT_TRUE(PumpUntil([&] { return log_.Has("end"); }));
    EXPECT_THAT(log_.Stream(), ElementsAre("start", "data 3000", "record-end", "end"));
    EXPECT_THAT(LaterTexts(), ElementsAre("Start record to file:'" + path + "'.|0", kStop, kEnd,
                                          "Stream end.|0"));
    ExpectWav(path, data);
}

TEST_F(Recording, AFailedOpenIsReportedAndMustBeEndedLikeARecording) {
    Open();
    ASSERT_HR(Record(source_, Wide(InRoot("no/such/folder/x.wav"))), S_OK);
    Chunk(Pattern(100));
    std::vector<std::string> texts = LaterTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_THAT(texts[0], HasSubstr("Can not start the recording ('"));
    EXPECT_HR(Record(source_, u"other.wav"), E_FAIL);
    EXPECT_EQ(ErrorDescription(), "Recording!|VirtualDevSource");
    ASSERT_HR(Record(source_, u""), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return log_.Has("record-end"); }));
    EXPECT_THAT(LaterTexts(), ElementsAre(texts[0], kStop, kEnd));
}

// A file that cannot grow (a full disk) ends the recording at the chunk that
// failed, with the reason; the file keeps the samples it holds, with their
// sizes, and the stream goes on.
TEST_F(Recording, AWriteThatFailsEndsTheRecordingWithTheReason) {
    Open();
    std::string path = InRoot("full.wav");
    ASSERT_HR(Record(source_, Wide(path)), S_OK);
    std::string played;
    {
        test_support::FileSizeLimit full(20000);
        for (int i = 0; i < 10 && !log_.Has("record-end"); ++i) {
            std::string chunk = Pattern(4096, i);
            Chunk(chunk);
            played += chunk;
        }
    }
    ASSERT_TRUE(log_.Has("record-end"));
    EXPECT_THAT(LaterTexts(),
                ElementsAre("Start record to file:'" + path + "'.|0",
                            "Can not write the recording ('Error writing to the file: File too "
                            "large.').|0",
                            kStop, kEnd));
    std::string file = ReadFile(path);
    ASSERT_GT(file.size(), 46u);
    ASSERT_LE(file.size(), 20000u);
    EXPECT_EQ(Word(file, 4), file.size() - 8);
    EXPECT_EQ(Word(file, 42), file.size() - 46);
    EXPECT_TRUE(file.substr(46) == played.substr(0, file.size() - 46));
    Chunk(Pattern(4096));
    EXPECT_THAT(LaterTexts(), testing::SizeIs(4)) << "nothing more is recorded";
}

// Killed while recording, the host still has a file of all but the last
// second: the sizes are brought up to date after each second of audio.
TEST_F(Recording, TheFileReadsUpToItsLastSecondWhileRecording) {
    player_.Open(8000, 8, 1); // 8,000 bytes a second
    ASSERT_TRUE(PumpUntil([&] { return log_.Has("start"); }));
    std::string path = InRoot("growing.wav");
    ASSERT_HR(Record(source_, Wide(path)), S_OK);
    std::string first = Pattern(4096), second = Pattern(4096, 5);
    Chunk(first);
    Chunk(second);
    Chunk(Pattern(1000, 7));
    std::string file = ReadFile(path);
    ASSERT_GE(file.size(), 46u + 8192);
    EXPECT_EQ(Word(file, 42), 8192u) << "as at the chunk that passed a second";
    EXPECT_EQ(Word(file, 4), 46u + 8192 - 8);
    EXPECT_TRUE(file.substr(46, 8192) == first + second);
}

TEST_F(Recording, ARawNameGivesTheSamplesAlone) {
    Open();
    std::string path = InRoot("plain.raw");
    ASSERT_HR(Record(source_, Wide(path)), S_OK);
    std::string data = Pattern(5000);
    Chunk(data);
    ASSERT_HR(Record(source_, u""), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return log_.Has("record-end"); }));
    EXPECT_TRUE(ReadFile(path) == data);
}

TEST_F(Recording, ReleasingTheObjectFinishesAnOpenFile) {
    Open();
    std::string path = InRoot("released.wav");
    ASSERT_HR(Record(source_, Wide(path)), S_OK);
    std::string data = Pattern(4096);
    Chunk(data);
    Disconnect(source_, cookie_);
    source_ = nullptr;
    ExpectWav(path, data);
}

} // namespace
} // namespace server_test
