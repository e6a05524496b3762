// The conversion buffers: the ADPCM converter, the compression manager's
// buffer with its carried bytes, and the manager that picks between them.
#include <platform/com.h>
#include <wavelib/acm_buffer.h>
#include <wavelib/adpcm_buffer.h>
#include <wavelib/buffer_manager.h>

#include "support/results.h"

#include <platform/mmreg.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace WaveLibrary;

namespace {

// One sample takes 2 bytes, so a block is 2 bytes per channel: mono at 8000 gives 16000 bytes a
// second, stereo 32000.
WAVEFORMATEX Pcm16(WORD channels = 1, DWORD rate = 8000) {
    return WAVEFORMATEX{WAVE_FORMAT_PCM,    channels, rate, rate * 2 * channels,
                        WORD(2 * channels), 16,       0};
}

// Two 4-bit codes share a byte, so mono at 8000 makes 4000 bytes a second. At 11025 the integer
// division gives 5512.
WAVEFORMATEX Oki(WORD channels = 1, DWORD rate = 8000) {
    return WAVEFORMATEX{
        WAVE_FORMAT_DIALOGIC_OKI_ADPCM, channels, rate, rate * channels / 2, channels, 4, 0};
}

// Takes what the last conversion left and copies it, so the result outlives later calls on the
// buffer. A failing GetOutput and an output of no bytes both come back empty, and the tests cannot
// tell them apart here.
std::vector<BYTE> Output(CCBufferBase& buffer) {
    BYTE* data = nullptr;
    LONG length = 0;
    if (buffer.GetOutput(&data, &length) != 0)
        return {};
    return std::vector<BYTE>(data, data + length);
}

// Joins byte pairs, low byte first: 0x20 0x00 becomes 32. A single byte left at the end is
// ignored.
std::vector<SHORT> Samples(const std::vector<BYTE>& bytes) {
    std::vector<SHORT> samples;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        samples.push_back(SHORT(bytes[i] | bytes[i + 1] << 8));
    return samples;
}

TEST(AdpcmBuffer, OpensOnlySixteenBitPcmAndOkiAdpcmAtOneRate) {
    WAVEFORMATEX pcm8 = Pcm16();
    pcm8.wBitsPerSample = 8;
    // A direction of 1 is decoding, 0 is encoding, and -1 stays when the two formats are no such
    // pair. The case with different rates fails with direction 0, so the direction is settled
    // before the rates are compared.
    struct Case {
        const char* name;
        WAVEFORMATEX source, dest;
        LONG result, direction;
    } cases[] = {
        {"decode", Oki(), Pcm16(), 0, 1},
        {"encode", Pcm16(), Oki(), 0, 0},
        {"two channels", Pcm16(2), Oki(2), 0, 0},
        {"channel counts are not compared", Oki(2), Pcm16(1), 0, 1},
        {"other rates", Pcm16(1, 8000), Oki(1, 11025), E_INVALIDARG, 0},
        {"8 bits", Oki(), pcm8, E_INVALIDARG, -1},
        {"PCM to PCM", Pcm16(), Pcm16(), E_INVALIDARG, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CADPCMBuffer buffer;
        WAVEFORMATEX source = c.source, dest = c.dest;
        EXPECT_EQ(buffer.SetSource(&source), 0);
        source.wFormatTag = 0x1234; // the buffer keeps its own copy
        EXPECT_EQ(buffer.Open(&dest), c.result);
        EXPECT_EQ(buffer.direction, c.direction);
    }
}

TEST(AdpcmBuffer, ConvertsSizesAndBlocks) {
    WAVEFORMATEX oki = Oki(), pcm = Pcm16();
    CADPCMBuffer decoder;
    decoder.SetSource(&oki);
    ASSERT_EQ(decoder.Open(&pcm), 0);
    // Prepare takes one of two sizes, the other being 0, and returns its counterpart. Here 1000
    // code bytes are 2000 samples, or 4000 bytes of PCM; the encoder below turns the ratio round.
    EXPECT_EQ(decoder.Prepare(1000, 0), 4000);
    EXPECT_EQ(decoder.Prepare(0, 4000), 1000);
    std::vector<BYTE> zeros(1000, 0);
    ASSERT_EQ(decoder.Convert(zeros.data(), 1000), 0);
    std::vector<BYTE> decoded = Output(decoder);
    EXPECT_EQ(decoded.size(), 4000u);
    // Code 0 still moves the signal by an eighth of the step: 16 / 8 = 2, which scaled by 16 gives
    // 32. The step stays at its smallest, so the next sample is 4 * 16 = 64.
    EXPECT_EQ(Samples(decoded)[0], 32);
    EXPECT_EQ(Samples(decoded)[1], 64);
    EXPECT_TRUE(Output(decoder).empty()) << "bytes are handed out once";

    CADPCMBuffer encoder;
    encoder.SetSource(&pcm);
    ASSERT_EQ(encoder.Open(&oki), 0);
    EXPECT_EQ(encoder.Prepare(1000, 0), 250);
    EXPECT_EQ(encoder.Prepare(0, 250), 1000);
    ASSERT_EQ(encoder.Convert(zeros.data(), 1000), 0);
    // Zero samples do not encode to zero bytes. Code 0 lifts the prediction by 2, code 8 takes the
    // 2 back, and the pair repeats as 0x08, high half first.
    EXPECT_EQ(Output(encoder), std::vector<BYTE>(250, 0x08)) << "silence";
    ASSERT_EQ(encoder.Convert(zeros.data(), 6), 0);
    EXPECT_EQ(Output(encoder).size(), 1u) << "the odd third sample is dropped";
    ASSERT_EQ(encoder.Convert(zeros.data(), 0), 0);
    EXPECT_TRUE(Output(encoder).empty());
}

TEST(AdpcmBuffer, TwoChannelsShareOneCodecState) {
    WAVEFORMATEX oki = Oki(2), pcm = Pcm16(2);
    CADPCMBuffer decoder;
    decoder.SetSource(&oki);
    ASSERT_EQ(decoder.Open(&pcm), 0);
    // The first 7 adds 16 + 8 + 4 + 2 = 30 and raises the step to 34. The second adds 4 + 8 + 17 +
    // 34 to that, so the samples are 480 and 1488; a state per channel would give 480 twice.
    BYTE code = 0x77;
    ASSERT_EQ(decoder.Convert(&code, 1), 0);
    // Left and right are one sequence: the second 7 starts from step index 8.
    EXPECT_EQ(Samples(Output(decoder)), (std::vector<SHORT>{30 * 16, (30 + 4 + 8 + 17 + 34) * 16}));
}

// A source block of 1.5 times the asked size, and 1500 bytes into a 1500-byte
// block after a carried byte means one byte is cut.
TEST(AcmBuffer, PrepareSizesTheSourceBlockAndConvertCarriesTails) {
    // Stereo to mono halves the bytes: a source frame of 4 bytes becomes one sample of 2, which
    // makes every size below easy to follow.
    WAVEFORMATEX stereo = Pcm16(2), mono = Pcm16(1);
    CACMBuffer buffer;
    buffer.SetSource(&stereo);
    ASSERT_EQ(buffer.Open(&mono), 0);
    EXPECT_EQ(buffer.Prepare(1000, 0), 750) << "the destination of 1500 source bytes";
    EXPECT_EQ(buffer.header.dwSrcUser, 1500u);
    EXPECT_EQ(buffer.header.cbSrcLength, 1500u);
    EXPECT_EQ(buffer.header.cbDstLength, 750u);

    std::vector<BYTE> block(1501);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = BYTE(i);
    // dwUser counts the source bytes that wait for the rest of their frame, here 3 of 4.
    ASSERT_EQ(buffer.Convert(block.data(), 3), 0);
    EXPECT_EQ(buffer.header.dwUser, 3u) << "less than a frame is carried";
    EXPECT_EQ(Output(buffer).size(), 0u) << "nothing produced, the carry stays";
    // With 3 bytes carried, the 1500-byte block has room for 1497 of these 1498, so the last one
    // is lost. The full block is 375 frames, or 750 bytes of output, and leaves no carry.
    ASSERT_EQ(buffer.Convert(block.data() + 3, 1498), 0);
    EXPECT_EQ(buffer.header.cbSrcLength, 1500u) << "the block was cut to the free room";
    EXPECT_EQ(buffer.header.dwUser, 0u);
    EXPECT_EQ(Output(buffer).size(), 750u);
    EXPECT_TRUE(Output(buffer).empty()) << "no carry left: nothing more";

    // Six bytes are one frame and a half: the frame gives 2 bytes of output, and the other 2 bytes
    // are carried.
    ASSERT_EQ(buffer.Convert(block.data(), 6), 0);
    EXPECT_EQ(Output(buffer).size(), 2u);
    EXPECT_EQ(buffer.header.dwUser, 2u);
    EXPECT_TRUE(Output(buffer).empty()) << "two carried bytes make no frame";

    // Sizing from the destination side, without opening again: 1000 mono bytes need 2000 stereo
    // bytes. The result is the size to ask for, 2000 / 1.5 cut to 1333, which leaves the block
    // room beyond a normal read.
    EXPECT_EQ(buffer.Prepare(0, 1000), 1333) << "2000 source bytes fill 1000, 2000 / 1.5";
    EXPECT_EQ(buffer.header.dwSrcUser, 2000u);
    buffer.Close();
    EXPECT_EQ(buffer.header.cbStruct, 0u);
    EXPECT_EQ(buffer.stream, nullptr);
}

TEST(AcmBuffer, ErrorsAreStoredAndReturned) {
    WAVEFORMATEX pcm = Pcm16(), other = Pcm16(1, 11025);
    CACMBuffer buffer;
    buffer.SetSource(&pcm);
    // The rates differ, which the manager refuses without a resampling step. The code is both
    // returned and kept in lastResult, and the calls that follow must fail cleanly with no stream
    // open.
    EXPECT_EQ(buffer.Open(&other), LONG(ACMERR_NOTPOSSIBLE));
    EXPECT_MMR(buffer.lastResult, ACMERR_NOTPOSSIBLE);
    EXPECT_LT(buffer.Prepare(1000, 0), 0) << "no stream to prepare for";
    BYTE byte = 0;
    EXPECT_NE(buffer.Convert(&byte, 1), 0);
}

TEST(BufferManager, FallsBackToAdpcmOnlyWhenTheManagerCannotConvert) {
    // The A-law format starts as a copy of the PCM one, keeping its rate and channel, and then
    // gets the fields that one byte per sample changes.
    WAVEFORMATEX pcm = Pcm16(), oki = Oki(), okiOtherRate = Oki(1, 11025), alaw = pcm;
    alaw.wFormatTag = WAVE_FORMAT_ALAW;
    alaw.wBitsPerSample = 8;
    alaw.nBlockAlign = 1;
    alaw.nAvgBytesPerSec = 8000;
    {
        CCBufferManager manager;
        manager.SetSource(&pcm);
        EXPECT_EQ(manager.Open(&alaw), 0);
        // The type of inner shows which converter the manager chose; Prepare, Convert and
        // GetOutput then go through it.
        EXPECT_NE(dynamic_cast<CACMBuffer*>(manager.inner.get()), nullptr);
    }
    {
        CCBufferManager manager;
        manager.SetSource(&pcm);
        EXPECT_EQ(manager.Open(&oki), 0);
        EXPECT_NE(dynamic_cast<CADPCMBuffer*>(manager.inner.get()), nullptr);
        EXPECT_EQ(manager.Prepare(1000, 0), 250);
        std::vector<BYTE> zeros(8);
        ASSERT_EQ(manager.Convert(zeros.data(), 8), 0);
        // Eight zero bytes are four samples, so two code bytes.
        EXPECT_EQ(Output(manager), (std::vector<BYTE>{0x08, 0x08}));
        manager.Close();
        EXPECT_EQ(manager.inner, nullptr);
        // Asking for output after Close must be harmless, although there is no inner buffer left
        // to ask.
        EXPECT_TRUE(Output(manager).empty());
    }
    {
        CCBufferManager manager;
        manager.SetSource(&pcm);
        // Both converters refuse different rates. The caller gets the compression manager's error,
        // not the E_INVALIDARG of the ADPCM buffer, and the inner buffer is the compression
        // manager's too.
        EXPECT_EQ(manager.Open(&okiOtherRate), LONG(ACMERR_NOTPOSSIBLE));
        EXPECT_NE(dynamic_cast<CACMBuffer*>(manager.inner.get()), nullptr);
    }
}

} // namespace
