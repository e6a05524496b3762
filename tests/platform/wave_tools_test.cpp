// The wave tools as people run them: waveplay into a simulated card's file
// sink, waverec from a card's counting pattern, wavedevs' listing, and their
// errors and exit codes.
#include "support/process.h"
#include "support/test_root.h"
#include "support/wave_images.h"

#include <cards/card_editor.h>
#include <platform/mmsystem.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

using testing::HasSubstr;

namespace {

using test_support::InRoot;
using test_support::ProgramPath;
using test_support::ReadFile;

// The one setting serves as sink or source, whichever the card has, and a card with both would get
// it for both. An empty setting leaves the default in place. A failed add is reported but does not
// stop the test.
platform::cards::Card AddCard(const std::string& name, bool play, bool record,
                              const std::string& setting = "") {
    platform::cards::CardSettings settings;
    settings.friendlyName = name;
    settings.play = play;
    settings.record = record;
    // Speed 0 lets the card run as fast as it can, so the tests do not wait for the real length of
    // the sound.
    settings.speed = 0;
    if (play && !setting.empty())
        settings.sink = setting;
    if (record && !setting.empty())
        settings.source = setting;
    platform::cards::Card card;
    EXPECT_EQ(platform::cards::AddCard(settings, &card), ERROR_SUCCESS);
    return card;
}

// A RIFF WAVE file of one format chunk and one data chunk.
void WriteWav(const std::string& path, WORD tag, WORD channels, DWORD rate, WORD bits,
              const std::string& data) {
    using namespace wave_images;
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete before a tool opens it.
    std::ofstream(path, std::ios::binary)
        << Riff(Fmt(Format(tag, channels, rate, bits)) + Chunk("data", data));
}

// Sample n of waveplay's tone: a sine at half of full scale.
std::string ExpectedTone(double hz, DWORD rate, WORD bits, WORD channels, uint64_t frames) {
    std::string out;
    for (uint64_t n = 0; n < frames; ++n) {
        // The remainder keeps just the part of a turn, so the sine's argument stays below two pi
        // however long the tone is. With 440 Hz at 8000, sample 150 gives 66000, remainder 2000, a
        // quarter turn, so the value is 0.5.
        double value =
            0.5 * std::sin(2 * std::numbers::pi * std::fmod(double(n) * hz, rate) / rate);
        for (WORD c = 0; c < channels; ++c) {
            if (bits == 8) {
                // 8-bit samples are unsigned around 128. A value of 0.5 gives 63.5, which lround
                // takes to 64, so the byte is 192.
                out += char(128 + std::lround(value * 127));
            } else {
                // 16-bit samples are signed and stored low byte first. A value of 0.5 gives
                // 16383.5, rounded to 16384 or 0x4000, so the bytes are 00 and 40. Halves round
                // away from zero, and the comparison with the tool's output is exact, so the
                // rounding matters.
                auto level = uint16_t(int16_t(std::lround(value * 32767)));
                out += char(level & 0xFF);
                out += char(level >> 8);
            }
        }
    }
    return out;
}

// The parameter is the word given to --callback, so each kind of notification has to deliver the
// same bytes.
class WaveplayCallbacks : public testing::TestWithParam<const char*> {};

TEST_P(WaveplayCallbacks, PlaysAWavFileIntoTheSinkByteForByte) {
    std::string sink = InRoot("sink.raw");
    // Takes number 0, so the test passes only if \"speaker\" really finds the second card, by a
    // part of its name and without regard to case.
    AddCard("Other Card", true, false);
    AddCard("Loud Speaker", true, false, "file:" + sink);
    // 88212 bytes in buffers of 3000 make 29 full ones and a last one of 1212, so the short final
    // buffer is covered as well.
    std::string data(22050 * 4 + 4 * 3, '\0'); // half a second and three frames
    // i * 13 alone repeats every 256 bytes. The added i >> 9 changes the pattern every 512 bytes,
    // so lost, doubled or swapped stretches show up.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 13 + (i >> 9));
    WriteWav(InRoot("music.wav"), WAVE_FORMAT_PCM, 2, 44100, 16, data);
    test_support::RunResult run =
        test_support::Run(ProgramPath("waveplay"),
                          {"--device", "speaker", "--callback", GetParam(), "--buffer-size", "3000",
                           InRoot("music.wav")},
                          "", 20000);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("on \"Loud Speaker\""));
    EXPECT_THAT(run.err, HasSubstr("done, " + std::to_string(data.size()) + " bytes played"));
    // Compared inside EXPECT_TRUE, so a failure does not print tens of thousands of binary bytes.
    EXPECT_TRUE(ReadFile(sink) == data) << "the sink holds exactly the file's samples";
}

INSTANTIATE_TEST_SUITE_P(Kinds, WaveplayCallbacks,
                         testing::Values("null", "function", "event", "thread", "window"));

TEST(Waveplay, PlaysToneSamplesExactly) {
    // 8-bit mono for 0.25 s is 2000 frames or 2000 bytes; 16-bit stereo for 0.1 s is 4410 frames
    // or 17640 bytes. Together they cover both branches of ExpectedTone.
    const struct {
        const char* rate;
        const char* bits;
        const char* channels;
        double seconds;
    } tones[] = {{"8000", "8", "1", 0.25}, {"44100", "16", "2", 0.1}};
    for (const auto& t : tones) {
        SCOPED_TRACE(t.bits);
        std::string sink = InRoot(std::string("tone") + t.bits + ".raw");
        // The card of the first pass is still there in the second, so the bits in the card's and
        // the sink's name keep the two apart.
        platform::cards::Card card =
            AddCard(std::string("Tone card ") + t.bits, true, false, "file:" + sink);
        char seconds[16];
        std::snprintf(seconds, sizeof seconds, "%g", t.seconds);
        test_support::RunResult run =
            test_support::Run(ProgramPath("waveplay"),
                              {"--tone", "440", "--seconds", seconds, "--rate", t.rate, "--bits",
                               t.bits, "--channels", t.channels, "--device", card.friendlyName});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        DWORD rate = DWORD(std::stoul(t.rate));
        // Rounded rather than cut off: 0.1 has no exact binary form, and a product just below 4410
        // would otherwise lose a frame.
        std::string expected =
            ExpectedTone(440, rate, WORD(std::stoi(t.bits)), WORD(std::stoi(t.channels)),
                         uint64_t(std::llround(t.seconds * rate)));
        EXPECT_TRUE(ReadFile(sink) == expected);
    }
}

TEST(Waverec, RecordsTheCountingPatternIntoAWavFile) {
    // The card can only record, so it is recording device 0, the number given to the tool below.
    AddCard("Counting Microphone", false, true, "counter");
    std::string path = InRoot("take.wav");
    test_support::RunResult run = test_support::Run(
        ProgramPath("waverec"), {"--seconds", "0.5", "--rate", "8000", "--bits", "16", "--channels",
                                 "2", "--device", "0", "--buffers", "3", path});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string file = ReadFile(path);
    // Half a second at 8000 frames, with 4 bytes for each stereo 16-bit frame: 16000 bytes.
    const DWORD bytes = 8000 / 2 * 4;
    // The 44 bytes are the RIFF header of 12, the format chunk of 8 + 16 and the data chunk's
    // header of 8.
    ASSERT_EQ(file.size(), 44 + bytes);
    // memcpy reads the value without asking for alignment or breaking the aliasing rules. It takes
    // the bytes in the machine's own order, which must be little-endian to match the file.
    auto dword = [&](size_t at) {
        DWORD value;
        std::memcpy(&value, file.data() + at, 4);
        return value;
    };
    auto word = [&](size_t at) {
        WORD value;
        std::memcpy(&value, file.data() + at, 2);
        return value;
    };
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    // The RIFF size leaves out the first 8 bytes of the file: 16044 - 8 = 16036.
    EXPECT_EQ(dword(4), 36 + bytes);
    EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(dword(16), 16u);
    EXPECT_EQ(word(20), WAVE_FORMAT_PCM);
    EXPECT_EQ(word(22), 2);
    EXPECT_EQ(dword(24), 8000u);
    // Bytes per second are the rate times the frame size, 8000 * 4; the frame size itself follows
    // at offset 32.
    EXPECT_EQ(dword(28), 32000u);
    EXPECT_EQ(word(32), 4);
    EXPECT_EQ(word(34), 16);
    EXPECT_EQ(file.substr(36, 4), "data");
    EXPECT_EQ(dword(40), bytes);
    // The pattern counts through the byte values and starts again at 0 after 255, with no break
    // between buffers. ASSERT stops at the first wrong byte, since one lost byte would make nearly
    // all later ones fail too.
    for (DWORD i = 0; i < bytes; ++i)
        ASSERT_EQ(BYTE(file[44 + i]), BYTE(i)) << "byte " << i;
}

// The second card is device 1 for playing but 0 for recording, because each direction numbers just
// the cards that have it.
TEST(Wavedevs, ListsNumbersNamesAndCapabilities) {
    AddCard("First Card", true, false);
    AddCard("Second Card", true, true);
    test_support::RunResult run = test_support::Run(ProgramPath("wavedevs"), {});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Some pieces span a line break, which ties the first device to the heading above it. The
    // pieces are looked up one by one, so their order in the listing is not checked.
    const char* expected[] = {
        "Wave-out devices: 2\n  0      \"First Card\"\n",
        "  1      \"Second Card\"\n",
        "  mapper \"Wave Mapper\"\n",
        "Wave-in devices: 1\n  0      \"Second Card\"\n",
        "         formats: 11.025 kHz: mono 8-bit, stereo 8-bit, mono 16-bit, stereo 16-bit\n",
        "                  96 kHz: mono 8-bit, stereo 8-bit, mono 16-bit, stereo 16-bit\n",
        "         channels: 2\n",
        "         support: volume, left/right volume, sample-accurate position\n",
        "Mixer devices: 2\n",
    };
    for (const char* text : expected)
        EXPECT_THAT(run.out, HasSubstr(text));
}

TEST(WaveTools, ErrorsAndExitCodes) {
    AddCard("Speaker", true, false);
    AddCard("Microphone", false, true);
    const std::string folder = InRoot("a-folder");
    const std::string fifo = InRoot("a-fifo");
    mkdir(folder.c_str(), 0700);
    mkfifo(fifo.c_str(), 0600);
    // Apart from its tag this is built like ok.wav, so the refusal can only come from the format.
    WriteWav(InRoot("adpcm.wav"), 0x0055, 1, 8000, 8, std::string(100, '\x80'));
    WriteWav(InRoot("ok.wav"), WAVE_FORMAT_PCM, 1, 8000, 8, std::string(100, '\x80'));
    std::ofstream(InRoot("text.wav")) << "just some words, no RIFF";
    // Code 2 stands for a command line that is wrong in itself, code 1 for one that failed on a
    // file, device or format. The huge numbers look harmless once cut to 32 bits: 4294967300
    // becomes 4 and 4294967298 becomes 2, so they must be refused before any narrowing.
    // \"Speaker\" exists, but only for playing, so waverec must not find it.
    const struct {
        const char* program;
        std::vector<std::string> args;
        int exitCode;
        // A part of the message on the error output, not the whole text.
        const char* says;
    } cases[] = {
        {"waveplay", {InRoot("missing.wav")}, 1, "cannot open"},
        {"waveplay", {InRoot("text.wav")}, 1, "is not a RIFF WAVE file"},
        {"waveplay", {InRoot("adpcm.wav")}, 1, "holds format 0x0055, not PCM"},
        {"waveplay",
         {"--device", "headphones", InRoot("ok.wav")},
         1,
         "no playback device is named like \"headphones\""},
        {"waveplay", {"--device", "7", InRoot("ok.wav")}, 1, "there is no playback device 7"},
        {"waveplay",
         {"--tone", "440", "--channels", "3"},
         1,
         "The specified format is not supported"},
        {"waveplay", {}, 2, "which file?"},
        {"waveplay", {"--bogus", InRoot("ok.wav")}, 2, "unknown option --bogus"},
        {"waveplay", {"--tone", "0"}, 2, "--tone takes"},
        {"waveplay", {"--buffers", "0", InRoot("ok.wav")}, 2, "--buffers takes"},
        {"waveplay", {"--callback", "carrier pigeon", InRoot("ok.wav")}, 2, "--callback takes"},
        {"waveplay", {"--seconds", "2", InRoot("ok.wav")}, 2, "--seconds belongs to --tone"},
        {"waveplay", {folder}, 1, "is a directory"},
        {"waveplay", {fifo}, 1, "is not a regular file"},
        {"waveplay", {"--buffers", "4294967300", InRoot("ok.wav")}, 2, "--buffers takes"},
        {"waveplay", {"--buffer-size", "4294967296", InRoot("ok.wav")}, 2, "--buffer-size takes"},
        {"waveplay", {"--tone", "440", "--buffer-size", "1001"}, 2, "must be whole frames"},
        {"waveplay", {"--device", "", InRoot("ok.wav")}, 2, "--device needs"},
        {"waveplay", {"--tone", "440", "--rate", "4294967296"}, 2, "--rate takes"},
        {"waverec", {"--seconds", "0.1", "--buffer-size", "3", InRoot("x.wav")}, 2, "whole frames"},
        {"waverec", {"--seconds", "0.1", "--device", "", InRoot("x.wav")}, 2, "--device needs"},
        {"waverec",
         {"--seconds", "0.1", "--channels", "4294967298", InRoot("x.wav")},
         2,
         "--channels takes"},
        {"waverec", {"--seconds", "0.1", folder}, 1, "cannot create"},
        {"waverec", {"--seconds", "0.1", "/dev/full"}, 1, "cannot write \"/dev/full\""},
        {"waverec", {InRoot("x.wav")}, 2, "how long?"},
        {"waverec",
         {"--seconds", "1", "--device", "Speaker", InRoot("x.wav")},
         1,
         "no recording device is named like \"Speaker\""},
        {"waverec",
         {"--seconds", "1", "--channels", "3", InRoot("x.wav")},
         1,
         "The specified format is not supported"},
        {"waverec", {"--seconds", "0.1", InRoot("no/such/folder/x.wav")}, 1, "cannot create"},
        {"wavedevs", {"extra"}, 2, "no operands"},
    };
    for (const auto& c : cases) {
        // Names the full command in a failure, as the program alone would not tell which of its
        // many cases it was.
        SCOPED_TRACE(std::string(c.program) + " " + testing::PrintToString(c.args));
        test_support::RunResult run = test_support::Run(ProgramPath(c.program), c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_THAT(run.err, HasSubstr(c.says));
        // Wrong usage has to point to the help; a failed file or device does not need to.
        if (c.exitCode == 2) {
            EXPECT_THAT(run.err, HasSubstr("--help' for the usage"));
        }
    }
    // Help that was asked for is no error, so it goes to the standard output with code 0.
    for (const char* program : {"waveplay", "waverec", "wavedevs"}) {
        test_support::RunResult run = test_support::Run(ProgramPath(program), {"--help"});
        EXPECT_EQ(run.exitCode, 0) << program;
        EXPECT_THAT(run.out, HasSubstr(std::string("usage: ") + program));
    }
}

// Played bytes that the card's sink cannot take fail the stream visibly; a
// card whose source is a FIFO refuses the recorder's open instead of hanging.
TEST(WaveTools, ACardThatCannotTakeOrGiveBytesFailsTheProgram) {
    // /dev/full can be opened, but every write to it fails for lack of space. The open therefore
    // succeeds and the error first appears while playing.
    AddCard("Full Speaker", true, false, "file:/dev/full");
    const std::string fifo = InRoot("source-fifo");
    AddCard("Piped Microphone", false, true, "file:" + fifo);
    // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here. It
    // has to exist before waverec runs, or the open would fail merely for a missing file.
    mkfifo(fifo.c_str(), 0600);

    test_support::RunResult played = test_support::Run(
        ProgramPath("waveplay"), {"--device", "Full Speaker", "--tone", "440", "--seconds", "1"});
    EXPECT_EQ(played.exitCode, 1) << played.err;
    EXPECT_THAT(played.err, HasSubstr("playing failed"));
    // The program reports just the failed playing; the card and the system's reason stand in the
    // debug log.
    EXPECT_THAT(test_support::ReadDebugLog(),
                HasSubstr("cannot write the sink of card 0000: No space left on device"));

    test_support::RunResult recorded =
        test_support::Run(ProgramPath("waverec"),
                          {"--device", "Piped", "--seconds", "0.1", InRoot("x.wav")}, "", 20000);
    EXPECT_EQ(recorded.exitCode, 1) << "not hanging (-1) on the FIFO: " << recorded.err;
    EXPECT_THAT(recorded.err, HasSubstr("cannot open \"Piped Microphone\""));
}

// A registry that cannot be read is an error, not an empty list of devices.
TEST(WaveTools, ACorruptRegistryIsAnErrorNotNoDevices) {
    // Adding a card the normal way creates the registry, so there is a database to damage.
    AddCard("Speaker", true, false);
    const std::string db = InRoot("registry.db");
    // These are SQLite's side files. If a write-ahead log were left, pages from it could stand in
    // for the damaged ones. A missing file is fine, so the result of unlink is not looked at.
    for (const char* extra : {"-wal", "-shm"})
        unlink((db + extra).c_str());
    // The file must hold garbage and not just be cut to nothing, because SQLite takes an empty
    // file for a new, empty database.
    std::ofstream(db, std::ios::binary | std::ios::trunc) << std::string(8192, '\x5A');
    const struct {
        const char* program;
        std::vector<std::string> args;
    } cases[] = {
        {"wavedevs", {}},
        {"waveplay", {"--tone", "440"}},
        {"waverec", {"--seconds", "0.1", InRoot("x.wav")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        test_support::RunResult run = test_support::Run(ProgramPath(c.program), c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_THAT(run.err, HasSubstr("the registry database is corrupt"));
    }
}

} // namespace
