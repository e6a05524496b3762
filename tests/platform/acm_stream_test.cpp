// Conversion streams: which pairs open, the sizes they answer, the samples
// they produce, and the life cycle of their headers.
#include "support/results.h"
#include "support/wave_images.h"

#include <platform/msacm.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Drives the acmStream calls with pairs of wave formats and checks the result codes, sizes and
// converted bytes. Form fills in the A-law, mu-law, OKI ADPCM and MP3 records, while the PCM ones
// come from wave_images::Pcm. Open works on its own copies of two formats, and Convert builds on
// it to take one buffer through open, prepare, convert, unprepare and close, in that order. A
// stream handed out by Open belongs to the caller, who has to close it; the tests share no state.
WAVEFORMATEX Form(WORD tag, WORD channels, DWORD rate, WORD bits) {
    // Sample widths under 8 bits count as one byte, so the block never drops to zero for them.
    // Stereo A-law at 8 bits gives 2 * 1 = 2, and at 8000 Hz that makes 16000 bytes a second.
    WORD block = WORD(channels * (bits / 8 ? bits / 8 : 1));
    // The block is one byte for these two whatever the channel count; the stereo MP3 record, with
    // 0 bits, would otherwise get 2.
    if (tag == WAVE_FORMAT_DIALOGIC_OKI_ADPCM || tag == WAVE_FORMAT_MPEGLAYER3)
        block = 1;
    return WAVEFORMATEX{tag, channels, rate, rate * block, block, bits, 0};
}

// Without a stream pointer only the result code matters, so a stream that did open is closed here
// instead of leaking. With one, the handle is stored even after a failure, and is null then unless
// acmStreamOpen wrote to it.
MMRESULT Open(WAVEFORMATEX from, WAVEFORMATEX to, HACMSTREAM* stream = nullptr) {
    HACMSTREAM opened = nullptr;
    MMRESULT result =
        acmStreamOpen(&opened, nullptr, &from, &to, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME);
    if (stream)
        *stream = opened;
    else if (opened)
        acmStreamClose(opened, 0);
    return result;
}

TEST(AcmStream, OpensOnlyThePairsItConverts) {
    WAVEFORMATEX alaw = Form(WAVE_FORMAT_ALAW, 1, 8000, 8);
    WAVEFORMATEX mulaw2 = Form(WAVE_FORMAT_MULAW, 2, 8000, 8);
    WAVEFORMATEX oki = Form(WAVE_FORMAT_DIALOGIC_OKI_ADPCM, 1, 8000, 4);
    WAVEFORMATEX mp3 = Form(WAVE_FORMAT_MPEGLAYER3, 2, 44100, 0);
    // Two 16-bit channels need 2 * 2 = 4 bytes a frame, so a block of 2 contradicts the record's
    // other fields and nothing else about it is unusual.
    WAVEFORMATEX badBlock = wave_images::Pcm(2, 8000, 16);
    badBlock.nBlockAlign = 2;
    struct Case {
        const char* name;
        WAVEFORMATEX from, to;
        MMRESULT result;
    } cases[] = {
        {"8 to 16 bits", wave_images::Pcm(1, 8000, 8), wave_images::Pcm(1, 8000, 16),
         MMSYSERR_NOERROR},
        {"stereo to mono", wave_images::Pcm(2, 8000, 16), wave_images::Pcm(1, 8000, 8),
         MMSYSERR_NOERROR},
        {"same form", wave_images::Pcm(2, 8000, 16), wave_images::Pcm(2, 8000, 16),
         MMSYSERR_NOERROR},
        {"A-law to PCM", alaw, wave_images::Pcm(1, 8000, 16), MMSYSERR_NOERROR},
        {"PCM to mu-law", wave_images::Pcm(2, 8000, 16), mulaw2, MMSYSERR_NOERROR},
        {"other rate", wave_images::Pcm(1, 8000, 16), wave_images::Pcm(1, 11025, 16),
         ACMERR_NOTPOSSIBLE},
        {"PCM to OKI ADPCM", wave_images::Pcm(1, 8000, 16), oki, ACMERR_NOTPOSSIBLE},
        {"OKI ADPCM to PCM", oki, wave_images::Pcm(1, 8000, 16), ACMERR_NOTPOSSIBLE},
        {"MPEG Layer-3", mp3, wave_images::Pcm(2, 44100, 16), ACMERR_NOTPOSSIBLE},
        {"A-law to 8 bits", alaw, wave_images::Pcm(1, 8000, 8), ACMERR_NOTPOSSIBLE},
        {"A-law to stereo", alaw, wave_images::Pcm(2, 8000, 16), ACMERR_NOTPOSSIBLE},
        {"A-law to mu-law", alaw, Form(WAVE_FORMAT_MULAW, 1, 8000, 8), ACMERR_NOTPOSSIBLE},
        {"24 bits", wave_images::Pcm(1, 8000, 24), wave_images::Pcm(1, 8000, 16),
         ACMERR_NOTPOSSIBLE},
        {"three channels", wave_images::Pcm(3, 8000, 16), wave_images::Pcm(1, 8000, 16),
         ACMERR_NOTPOSSIBLE},
        {"wrong block", badBlock, wave_images::Pcm(1, 8000, 16), ACMERR_NOTPOSSIBLE},
        {"absurd rate", wave_images::Pcm(1, 100000000, 16), wave_images::Pcm(1, 100000000, 8),
         ACMERR_NOTPOSSIBLE},
    };
    // EXPECT lets the later rows run after a mismatch, and the trace names the row. No handle is
    // requested, so Open closes the streams of the rows that succeed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_MMR(Open(c.from, c.to), c.result);
    }
}

TEST(AcmStream, RefusesWhatItDoesNotOffer) {
    // This pair converts without trouble, so each refusal below comes from the one argument that
    // differs.
    WAVEFORMATEX from = wave_images::Pcm(1, 8000, 16), to = wave_images::Pcm(1, 8000, 8);
    HACMSTREAM stream = nullptr;
    WAVEFILTER filter{sizeof(WAVEFILTER)};
    EXPECT_MMR(acmStreamOpen(&stream, nullptr, &from, &to, &filter, 0, 0, 0), ACMERR_NOTPOSSIBLE);
    EXPECT_MMR(acmStreamOpen(&stream, nullptr, &from, &to, nullptr, 0, 0, ACM_STREAMOPENF_ASYNC),
               ACMERR_NOTPOSSIBLE);
    // The value only has to be non-null: a driver handle that names no driver is an error of its
    // own, distinct from a conversion that is not possible.
    EXPECT_MMR(
        acmStreamOpen(&stream, reinterpret_cast<HACMDRIVER>(8), &from, &to, nullptr, 0, 0, 0),
        MMSYSERR_INVALHANDLE);
    EXPECT_MMR(acmStreamOpen(&stream, nullptr, &from, &to, nullptr, 0, 0, 0x100),
               MMSYSERR_INVALFLAG);
    EXPECT_MMR(acmStreamOpen(nullptr, nullptr, &from, &to, nullptr, 0, 0, ACM_STREAMOPENF_QUERY),
               MMSYSERR_NOERROR)
        << "a query opens nothing";
    // The refused calls above were all given this variable, so it also shows that a failed open
    // leaves no handle behind.
    EXPECT_EQ(stream, nullptr);
    // The address is readable memory but no stream, so a check for null alone would not be enough
    // to refuse it.
    EXPECT_MMR(acmStreamClose(reinterpret_cast<HACMSTREAM>(&from), 0), MMSYSERR_INVALHANDLE);
}

TEST(AcmStream, SizesAreWholeBlocks) {
    HACMSTREAM stream;
    // ASSERT ends the test if the open fails, since everything below needs a valid handle.
    ASSERT_MMR(Open(wave_images::Pcm(2, 8000, 16), wave_images::Pcm(1, 8000, 8), &stream),
               MMSYSERR_NOERROR);
    DWORD size = 0;
    EXPECT_MMR(acmStreamSize(stream, 1003, &size, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
    // A 16-bit stereo frame is 4 bytes and becomes one 8-bit mono byte: 1003 / 4 is 250 whole
    // frames, and the 3 bytes left over count for nothing.
    EXPECT_EQ(size, 250u);
    EXPECT_MMR(acmStreamSize(stream, 250, &size, ACM_STREAMSIZEF_DESTINATION), MMSYSERR_NOERROR);
    // The same ratio backwards: 250 output bytes take 250 * 4 = 1000 source bytes.
    EXPECT_EQ(size, 1000u);
    EXPECT_MMR(acmStreamSize(stream, 3, &size, ACM_STREAMSIZEF_SOURCE), ACMERR_NOTPOSSIBLE)
        << "less than one block";
    EXPECT_MMR(acmStreamSize(stream, 4, &size, 2), MMSYSERR_INVALFLAG);
    EXPECT_MMR(acmStreamSize(stream, 4, nullptr, 0), MMSYSERR_INVALPARAM);
    EXPECT_MMR(acmStreamClose(stream, 0), MMSYSERR_NOERROR);
    // The variable still holds the old value after the close, and a closed handle has to be
    // recognised as invalid.
    EXPECT_MMR(acmStreamSize(stream, 4, &size, 0), MMSYSERR_INVALHANDLE);
}

// Failures are recorded with EXPECT because googletest's fatal assertions need a function
// returning void, so the later steps run even after one of them fails.
std::vector<BYTE> Convert(WAVEFORMATEX from, WAVEFORMATEX to, const std::vector<BYTE>& in) {
    HACMSTREAM stream;
    EXPECT_MMR(Open(from, to, &stream), MMSYSERR_NOERROR);
    // The header takes a non-const source pointer, hence the copy. Four times the input covers the
    // widest growth among PCM forms of 8 or 16 bits and one or two channels, 8-bit mono to 16-bit
    // stereo; the extra 4 bytes keep the buffer from being empty.
    std::vector<BYTE> source = in, out(in.size() * 4 + 4);
    ACMSTREAMHEADER header{sizeof(ACMSTREAMHEADER)};
    header.pbSrc = source.data();
    header.cbSrcLength = DWORD(source.size());
    header.pbDst = out.data();
    header.cbDstLength = DWORD(out.size());
    EXPECT_MMR(acmStreamPrepareHeader(stream, &header, 0), MMSYSERR_NOERROR);
    EXPECT_MMR(acmStreamConvert(stream, &header, 0), MMSYSERR_NOERROR);
    EXPECT_TRUE(header.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE);
    EXPECT_MMR(acmStreamUnprepareHeader(stream, &header, 0), MMSYSERR_NOERROR);
    acmStreamClose(stream, 0);
    // Cutting the buffer to the bytes written makes the caller's comparison check the output
    // length as well as its contents.
    out.resize(header.cbDstLengthUsed);
    return out;
}

TEST(AcmStream, ConvertsSamples) {
    struct Case {
        const char* name;
        WAVEFORMATEX from, to;
        // 16-bit samples are listed low byte first. 8-bit PCM is unsigned around 0x80, so 0xFF
        // becomes 0x7F00 and 0x00 becomes 0x8000. In the averaging row 100 and 0xFFF4 (-12) give
        // 88 / 2 = 44. A-law 0xAA decodes to 0x7E00, mu-law 0x80 to 0x7D7C, and both mu-law 0xFF
        // and 0x7F to zero.
        std::vector<BYTE> in, out;
    } cases[] = {
        {"8 to 16 bits",
         wave_images::Pcm(1, 8000, 8),
         wave_images::Pcm(1, 8000, 16),
         {0x80, 0xFF, 0x00},
         {0, 0, 0, 0x7F, 0, 0x80}},
        {"16 to 8 bits",
         wave_images::Pcm(1, 8000, 16),
         wave_images::Pcm(1, 8000, 8),
         {0, 0, 0xFF, 0x7F, 0, 0x80, 0xFF, 0xFF},
         {0x80, 0xFF, 0x00, 0x7F}},
        {"mono to stereo",
         wave_images::Pcm(1, 8000, 16),
         wave_images::Pcm(2, 8000, 16),
         {1, 2},
         {1, 2, 1, 2}},
        {"stereo to mono averages",
         wave_images::Pcm(2, 8000, 16),
         wave_images::Pcm(1, 8000, 16),
         {100, 0, 0xF4, 0xFF},
         {44, 0}},
        {"partial frame left",
         wave_images::Pcm(2, 8000, 16),
         wave_images::Pcm(2, 8000, 16),
         {1, 2, 3, 4, 5},
         {1, 2, 3, 4}},
        // G.711: A-law 0xD5 and mu-law 0xFF are the codes next to zero.
        {"A-law",
         Form(WAVE_FORMAT_ALAW, 1, 8000, 8),
         wave_images::Pcm(1, 8000, 16),
         {0xD5, 0x55, 0xAA, 0x2A},
         {8, 0, 0xF8, 0xFF, 0x00, 0x7E, 0x00, 0x82}},
        {"mu-law",
         Form(WAVE_FORMAT_MULAW, 1, 8000, 8),
         wave_images::Pcm(1, 8000, 16),
         {0xFF, 0x7F, 0x80, 0x00},
         {0, 0, 0, 0, 0x7C, 0x7D, 0x84, 0x82}},
        {"to A-law",
         wave_images::Pcm(1, 8000, 16),
         Form(WAVE_FORMAT_ALAW, 1, 8000, 8),
         {8, 0, 0xF8, 0xFF, 0, 0x7E},
         {0xD5, 0x55, 0xAA}},
        {"to mu-law",
         wave_images::Pcm(1, 8000, 16),
         Form(WAVE_FORMAT_MULAW, 1, 8000, 8),
         {0, 0, 0x7C, 0x7D},
         {0xFF, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Convert(c.from, c.to, c.in), c.out);
    }
}

TEST(AcmStream, HeadersMustBePreparedAndGivenBackAsPrepared) {
    HACMSTREAM stream;
    ASSERT_MMR(Open(wave_images::Pcm(1, 8000, 16), wave_images::Pcm(1, 8000, 8), &stream),
               MMSYSERR_NOERROR);
    // Eight source bytes are four 16-bit samples, which fill the four 8-bit output bytes exactly.
    BYTE source[8] = {}, dest[4] = {};
    ACMSTREAMHEADER header{sizeof(ACMSTREAMHEADER)};
    header.pbSrc = source;
    header.cbSrcLength = sizeof source;
    header.pbDst = dest;
    header.cbDstLength = sizeof dest;
    EXPECT_MMR(acmStreamConvert(stream, &header, 0), ACMERR_UNPREPARED);
    EXPECT_MMR(acmStreamUnprepareHeader(stream, &header, 0), ACMERR_UNPREPARED);
    // The bad size goes into a copy, so the original header is still unprepared and intact for the
    // call that must succeed.
    ACMSTREAMHEADER small = header;
    small.cbStruct = 20;
    EXPECT_MMR(acmStreamPrepareHeader(stream, &small, 0), MMSYSERR_INVALPARAM);
    ASSERT_MMR(acmStreamPrepareHeader(stream, &header, 0), MMSYSERR_NOERROR);
    EXPECT_TRUE(header.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED);

    header.cbSrcLength = 3; // shorter than prepared: one sample and a byte
    EXPECT_MMR(acmStreamConvert(stream, &header, 0), MMSYSERR_NOERROR);
    // Only the whole sample is consumed; the odd third byte is neither used nor counted.
    EXPECT_EQ(header.cbSrcLengthUsed, 2u);
    EXPECT_EQ(header.cbDstLengthUsed, 1u);
    header.cbSrcLength = 9;
    EXPECT_MMR(acmStreamConvert(stream, &header, 0), MMSYSERR_INVALPARAM) << "longer than prepared";
    // Converting accepted a length of 3, but unpreparing wants the very length that was prepared.
    // Restoring 8 below lets the same header through, so the refusal did not end its preparation.
    header.cbSrcLength = 3;
    EXPECT_MMR(acmStreamUnprepareHeader(stream, &header, 0), MMSYSERR_INVALPARAM);
    header.cbSrcLength = sizeof source;
    EXPECT_MMR(acmStreamUnprepareHeader(stream, &header, 0), MMSYSERR_NOERROR);
    EXPECT_FALSE(header.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED);
    EXPECT_MMR(acmStreamClose(stream, 0), MMSYSERR_NOERROR);
}

} // namespace
