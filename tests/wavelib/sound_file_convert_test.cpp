// Non-PCM files: the converter a sound file sets up and its converting read.
#include "sound_file_fixture.h"
#include "support/results.h"
#include "support/wave_images.h"

#include <wavelib/adpcm_buffer.h>

#include <platform/msacm.h>

using namespace wave_images;
using namespace WaveLibrary;

namespace {

// Everything ReadConverted delivers into a buffer of GetBufferSize() bytes.
std::string ReadAllConverted(CSoundFile& file) {
    CBuffer buffer(file.GetBufferSize(), true);
    std::string all;
    // The buffer is used again on the next call, so its bytes are copied out first, and just the
    // length that was filled, since the last call may deliver less than the capacity.
    for (int calls = 0; file.ReadConverted(buffer); ++calls) {
        EXPECT_LE(buffer.length, buffer.capacity);
        all.append(reinterpret_cast<const char*>(buffer.data), size_t(buffer.length));
        if (calls > 10000)
            ADD_FAILURE() << "ReadConverted does not come to an end";
    }
    return all;
}

// The expected result, decoded in one pass with one state: each code byte gives two samples, or 4
// bytes, stored low byte first. The factor 16 brings the decoder's 12-bit range up to 16 bits.
std::string DecodeOki(const std::string& codes) {
    AdpcmState state{};
    std::string pcm;
    for (char byte : codes) {
        // The high half comes first. Each code changes the state the next one starts from, so the
        // other order would alter the values and not just their places.
        for (int shift : {4, 0}) {
            int sample = AdpcmDecode(state, BYTE((BYTE(byte) >> shift) & 0x0F)) * 16;
            pcm += char(sample);
            pcm += char(sample >> 8);
        }
    }
    return pcm;
}

TEST_F(SoundFileTest, AnOkiAdpcmFileIsReadAsSixteenBitPcm) {
    std::string codes = Samples(20001, 5); // several ReadConverted calls, odd length
    *FormatBuffer() = Format(WAVE_FORMAT_DIALOGIC_OKI_ADPCM, 1, 8000, 4);
    // The file holds bare codes and no header, so the format has to be in the buffer before Open;
    // the converter is set up from it.
    ASSERT_EQ(OpenPath(Store("speech.vox", codes)), 0);
    ASSERT_NE(file_.converter, nullptr);
    const WAVEFORMATEX& pcm = *file_.pcmFormat;
    EXPECT_EQ(pcm.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(pcm.nChannels, 1);
    EXPECT_EQ(pcm.nSamplesPerSec, 8000u);
    EXPECT_EQ(pcm.wBitsPerSample, 16);
    EXPECT_EQ(pcm.nBlockAlign, 2);
    EXPECT_EQ(pcm.nAvgBytesPerSec, 16000u);
    EXPECT_EQ(file_.GetBufferSize(), 8000) << "as many bytes as the rate's value";
    // 2000 code bytes decode to 4000 samples, which fill the 8000 bytes exactly. The file of 20001
    // bytes thus takes ten such chunks and one byte more, and a state reset between chunks would
    // show in the result.
    EXPECT_EQ(file_.sourceChunkSize, 2000);
    EXPECT_EQ(ReadAllConverted(file_), DecodeOki(codes)) << "one codec state across all the calls";
}

TEST_F(SoundFileTest, AStereoOkiFileGetsAStereoPartnerFormat) {
    *FormatBuffer() = Format(WAVE_FORMAT_DIALOGIC_OKI_ADPCM, 2, 8000, 4);
    ASSERT_EQ(OpenPath(Store("stereo.vox", Samples(100))), 0);
    // Two channels of 2 bytes make a block of 4, and 8000 blocks a second make 32000 bytes.
    EXPECT_EQ(file_.pcmFormat->nBlockAlign, 4);
    EXPECT_EQ(file_.pcmFormat->nAvgBytesPerSec, 32000u);
}

TEST_F(SoundFileTest, AnALawFileIsReadThroughTheCompressionManager) {
    std::string codes = Samples(12345, 2);
    ASSERT_EQ(OpenImage(Riff(Fmt(Format(WAVE_FORMAT_ALAW, 1, 8000, 8), 18) +
                             Chunk("fact", Word(12345)) + Chunk("data", codes))),
              0);
    EXPECT_EQ(FormatBuffer()->wFormatTag, WAVE_FORMAT_ALAW);
    EXPECT_EQ(file_.pcmFormat->wBitsPerSample, 16);
    EXPECT_EQ(file_.GetBufferSize(), 8000);
    // The compression manager's buffer adds half again to the size it is asked for, so the chunk
    // is kept to 2666 for the block to come out near 4000. The ADPCM converter above has no such
    // allowance and reads the full 2000.
    EXPECT_EQ(file_.sourceChunkSize, 2666) << "4000 source bytes fill 8000, 4000 / 1.5";

    // The manager's own conversion of the same bytes, in one go.
    WAVEFORMATEX alaw = Format(WAVE_FORMAT_ALAW, 1, 8000, 8), pcm = *file_.pcmFormat;
    HACMSTREAM stream;
    ASSERT_MMR(acmStreamOpen(&stream, nullptr, &alaw, &pcm, nullptr, 0, 0, 0), MMSYSERR_NOERROR);
    // The header wants a writable source pointer, hence the copy. Each A-law byte becomes one
    // 16-bit sample, so the destination is exactly twice as long.
    std::string source = codes, expected(codes.size() * 2, '\0');
    // Sets cbStruct, which the manager checks, and leaves the other members zero. The header must
    // be prepared before the conversion and unprepared before the stream is closed.
    ACMSTREAMHEADER header{sizeof header};
    header.pbSrc = reinterpret_cast<BYTE*>(source.data());
    header.cbSrcLength = DWORD(source.size());
    header.pbDst = reinterpret_cast<BYTE*>(expected.data());
    header.cbDstLength = DWORD(expected.size());
    ASSERT_MMR(acmStreamPrepareHeader(stream, &header, 0), MMSYSERR_NOERROR);
    ASSERT_MMR(acmStreamConvert(stream, &header, 0), MMSYSERR_NOERROR);
    acmStreamUnprepareHeader(stream, &header, 0);
    acmStreamClose(stream, 0);

    // At 2666 bytes a chunk the 12345 bytes need several reads, so a byte lost or repeated where
    // two chunks meet would make the results differ.
    EXPECT_EQ(ReadAllConverted(file_), expected);
}

TEST_F(SoundFileTest, ReadConvertedWithoutAConverterIsRead) {
    ASSERT_EQ(OpenImage(Riff(Fmt(Format(WAVE_FORMAT_PCM, 1, 8000, 8)) + Chunk("data", "abcdef"))),
              0);
    // PCM needs no converter, and ReadConverted then delivers the file's bytes unchanged, so a
    // caller can use it for either kind of file.
    EXPECT_EQ(file_.converter, nullptr);
    EXPECT_EQ(ReadAllConverted(file_), "abcdef");
}

TEST_F(SoundFileTest, WritingAnOkiFileSetsUpAnEncoder) {
    CSoundFile writer;
    WAVEFORMATEX oki = Format(WAVE_FORMAT_DIALOGIC_OKI_ADPCM, 1, 8000, 4);
    // The format is handed over as a pointer before Open, which chooses the converter and the
    // layout from it.
    writer.format = &oki;
    ASSERT_EQ(writer.Open(SOUNDFILE_CREATE, InRoot("out.vox").c_str(), 0), 0);
    ASSERT_NE(writer.converter, nullptr);
    EXPECT_NE(dynamic_cast<CADPCMBuffer*>(writer.converter->inner.get()), nullptr);
    // 8000 samples of 2 bytes. The size counts PCM bytes, the encoder's input, although the file
    // itself holds codes.
    EXPECT_EQ(writer.GetBufferSize(), 16000) << "one second of the PCM partner";
    EXPECT_TRUE(writer.Write("\x12\x34", 2)) << "Write stores the bytes as given";
    writer.Close();
    // The two bytes are the whole file: a .vox file gets no RIFF header, and Write does not run
    // the converter, so encoding is up to the caller.
    EXPECT_EQ(Load(InRoot("out.vox")), "\x12\x34");
}

} // namespace
