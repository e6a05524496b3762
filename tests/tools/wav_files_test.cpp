// The one header of the WAV files the tools write, and waverec's writer: the
// layout that stored files and their readers rely on, byte for byte, the
// sizes beyond 4 GiB, and the pad byte that evens an odd data chunk.
#include <tools/wav_header.h>
#include <tools/wav_reader.h>
#include <tools/wav_writer.h>
#include <tools/wave_format.h>

#include "support/test_root.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Copies the four bytes out, since a pointer into a byte array need not be aligned for a uint32_t.
// The value comes in the host's byte order, which matches the header's on a little-endian machine.
uint32_t Dword(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

TEST(WavHeader, LaysOutRiffFmtAndDataWithTheirSizes) {
    const WAVEFORMATEX stereo = tools::PcmFormat(44100, 16, 2);
    const WAVEFORMATEX mono8 = tools::PcmFormat(11025, 8, 1);
    // A header of 44 bytes plus this much sound makes a file of 0xFFFFFFFF bytes. The RIFF size
    // leaves out its own first 8 bytes, so it is then 36 + largest = 0xFFFFFFFF - 8.
    const uint64_t largest = 0xFFFFFFFFull - 44;
    // The RIFF size is the 36 header bytes behind the size field, plus the data, plus a pad byte
    // if the data is odd and padded is set. So 11025 padded bytes give 36 + 11026, while 176400
    // with the same flag gain nothing.
    struct Case {
        const WAVEFORMATEX& format;
        uint64_t dataBytes;
        bool padded;
        uint32_t riffSize, dataSize;
    } cases[] = {
        {stereo, 0, false, 36, 0},
        {stereo, 176400, true, 36 + 176400, 176400},
        {mono8, 11025, false, 36 + 11025, 11025}, // odd, and no pad byte follows
        {mono8, 11025, true, 36 + 11026, 11025},  // the pad byte counted by RIFF alone
        {mono8, largest, false, 0xFFFFFFFF - 8, uint32_t(largest)},
        {mono8, 1ull << 33, false, 0xFFFFFFFF - 8, uint32_t(largest)}, // at their largest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dataBytes) + (c.padded ? " padded" : ""));
        auto header = tools::WavHeader(c.format, c.dataBytes, c.padded);
        const uint8_t* at = header.data();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(at), 4), "RIFF");
        EXPECT_EQ(Dword(at + 4), c.riffSize);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(at + 8), 8), "WAVEfmt ");
        // A fmt body of 16 bytes has no cbSize field. It starts at offset 20, which puts the data
        // chunk at 36 and the sound at 44; a longer body would move both.
        EXPECT_EQ(Dword(at + 16), 16u);
        PCMWAVEFORMAT fmt;
        std::memcpy(&fmt, at + 20, sizeof fmt);
        EXPECT_EQ(fmt.wf.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(fmt.wf.nChannels, c.format.nChannels);
        EXPECT_EQ(fmt.wf.nSamplesPerSec, c.format.nSamplesPerSec);
        EXPECT_EQ(fmt.wf.nAvgBytesPerSec, c.format.nAvgBytesPerSec);
        EXPECT_EQ(fmt.wf.nBlockAlign, c.format.nBlockAlign);
        EXPECT_EQ(fmt.wBitsPerSample, c.format.wBitsPerSample);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(at + 36), 4), "data");
        EXPECT_EQ(Dword(at + 40), c.dataSize);
    }
}

// Seven bytes make a file of 44 + 7 + 1 = 52 bytes, with 7 in the data size and 44 in the RIFF
// size.
TEST(WavWriter, WritesTheHeaderAndEvensAnOddDataChunk) {
    for (uint32_t bytes : {0u, 7u, 4000u}) {
        SCOPED_TRACE(bytes);
        const WAVEFORMATEX format = tools::PcmFormat(8000, 8, 1);
        std::string path = test_support::InRoot("written.wav");
        std::string sound(bytes, '\0');
        for (uint32_t i = 0; i < bytes; ++i)
            sound[i] = char(i * 7);
        tools::WavWriter writer;
        std::string error;
        ASSERT_TRUE(writer.Create(path, format, &error)) << error;
        // The sound goes in as two halves, 3 and 4 bytes of the 7, so the pad has to follow from
        // the total and not from a single call. With no sound at all, both empty writes must still
        // succeed.
        ASSERT_TRUE(writer.Write(sound.data(), DWORD(sound.size() / 2)));
        ASSERT_TRUE(
            writer.Write(sound.data() + sound.size() / 2, DWORD(sound.size() - sound.size() / 2)));
        // The file is read back while the writer still exists, so Finish itself must have put
        // everything on disk.
        ASSERT_TRUE(writer.Finish());

        auto header = tools::WavHeader(format, bytes, true);
        std::string expected(reinterpret_cast<const char*>(header.data()), header.size());
        expected += sound;
        if (bytes & 1)
            expected += '\0';
        EXPECT_EQ(test_support::ReadFile(path), expected);

        tools::WavReader reader;
        ASSERT_TRUE(reader.Open(path, &error)) << error;
        EXPECT_EQ(reader.dataBytes(), bytes) << "the pad byte is not sound";
    }
}

TEST(WavWriter, SaysWhyAFileCannotBeMade) {
    tools::WavWriter writer;
    std::string error;
    // The folder is not made beforehand, so creating the file fails, and the message has to quote
    // the whole path as it was passed.
    std::string path = test_support::InRoot("no-such-folder/x.wav");
    EXPECT_FALSE(writer.Create(path, tools::PcmFormat(8000, 8, 1), &error));
    EXPECT_EQ(error, "cannot create \"" + path + "\"");
}

} // namespace
