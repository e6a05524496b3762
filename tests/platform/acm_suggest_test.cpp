// acmMetrics and acmFormatSuggest: the partner formats a caller is offered.
#include <platform/msacm.h>

#include "support/results.h"

#include <gtest/gtest.h>

namespace {

// Asks acmFormatSuggest for a partner to each source format and compares the answer field by
// field, after checking what acmMetrics reports as the largest format size. The destination record
// works both ways: the caller puts the imposed fields in it, flags say which of them count, and
// the call fills in the rest. Form takes the block size as given and derives only the byte rate
// from it, so the expected records spell out their own block.
WAVEFORMATEX Form(WORD tag, WORD channels, DWORD rate, WORD bits, WORD block) {
    return WAVEFORMATEX{tag, channels, rate, rate * block, block, bits, 0};
}

TEST(AcmSuggest, TheLargestFormatIsAWaveFormatRecord) {
    DWORD size = 0;
    EXPECT_MMR(acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &size), MMSYSERR_NOERROR);
    // Callers size their format buffers by this metric, so a larger answer would mean that records
    // with extra bytes can be offered.
    EXPECT_EQ(size, sizeof(WAVEFORMATEX));
    EXPECT_MMR(acmMetrics(nullptr, ACM_METRIC_COUNT_DRIVERS, &size), MMSYSERR_NOTSUPPORTED);
    EXPECT_MMR(acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, nullptr), MMSYSERR_INVALPARAM);
}

TEST(AcmSuggest, SuggestsPcmPartners) {
    struct Case {
        const char* name;
        WAVEFORMATEX source;
        // In the row from A-law to 8-bit PCM only the bits are flagged, so the tag of 1 in this
        // record is not what asks for PCM.
        WAVEFORMATEX imposed; // only the fields named by flags count
        DWORD flags;
        // The plain 0 in the rows that succeed is MMSYSERR_NOERROR.
        MMRESULT result;
        // Left empty where the request is refused, because it is not compared then.
        WAVEFORMATEX suggested;
    } cases[] = {
        {"A-law to 16-bit PCM", Form(WAVE_FORMAT_ALAW, 2, 8000, 8, 2), Form(1, 0, 0, 0, 0),
         ACM_FORMATSUGGESTF_WFORMATTAG, 0, Form(1, 2, 8000, 16, 4)},
        {"mu-law to 16-bit PCM", Form(WAVE_FORMAT_MULAW, 1, 11025, 8, 1), Form(1, 0, 0, 0, 0),
         ACM_FORMATSUGGESTF_WFORMATTAG, 0, Form(1, 1, 11025, 16, 2)},
        {"PCM stays as it is", Form(1, 2, 22050, 8, 2), Form(1, 0, 0, 0, 0),
         ACM_FORMATSUGGESTF_WFORMATTAG, 0, Form(1, 2, 22050, 8, 2)},
        {"imposed bits and channels", Form(1, 2, 22050, 16, 4), Form(1, 1, 0, 8, 0),
         ACM_FORMATSUGGESTF_WBITSPERSAMPLE | ACM_FORMATSUGGESTF_NCHANNELS, 0,
         Form(1, 1, 22050, 8, 1)},
        {"PCM to A-law", Form(1, 1, 8000, 16, 2), Form(WAVE_FORMAT_ALAW, 0, 0, 0, 0),
         ACM_FORMATSUGGESTF_WFORMATTAG, 0, Form(WAVE_FORMAT_ALAW, 1, 8000, 8, 1)},
        {"OKI ADPCM",
         Form(WAVE_FORMAT_DIALOGIC_OKI_ADPCM, 1, 8000, 4, 1),
         Form(1, 0, 0, 0, 0),
         ACM_FORMATSUGGESTF_WFORMATTAG,
         ACMERR_NOTPOSSIBLE,
         {}},
        {"MPEG Layer-3",
         Form(WAVE_FORMAT_MPEGLAYER3, 2, 44100, 0, 1),
         Form(1, 0, 0, 0, 0),
         ACM_FORMATSUGGESTF_WFORMATTAG,
         ACMERR_NOTPOSSIBLE,
         {}},
        {"another rate",
         Form(1, 1, 8000, 16, 2),
         Form(1, 1, 11025, 16, 2),
         ACM_FORMATSUGGESTF_NSAMPLESPERSEC,
         ACMERR_NOTPOSSIBLE,
         {}},
        {"A-law to 8-bit PCM",
         Form(WAVE_FORMAT_ALAW, 1, 8000, 8, 1),
         Form(1, 0, 0, 8, 0),
         ACM_FORMATSUGGESTF_WBITSPERSAMPLE,
         ACMERR_NOTPOSSIBLE,
         {}},
        {"flags outside the type mask",
         Form(1, 1, 8000, 16, 2),
         Form(1, 0, 0, 0, 0),
         1,
         MMSYSERR_INVALFLAG,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call writes into its destination, so it gets copies and the table row stays as it
        // was for the comparisons.
        WAVEFORMATEX source = c.source, destination = c.imposed;
        // A junk value shows that the call itself writes zero here; with a cleared field, a
        // missing write would go unnoticed.
        destination.cbSize = 0x5A5A;
        // ASSERT ends the whole test at the first wrong result, so the rows after it are not
        // tried.
        ASSERT_MMR(acmFormatSuggest(nullptr, &source, &destination, sizeof destination, c.flags),
                   c.result);
        if (c.result != MMSYSERR_NOERROR)
            continue;
        EXPECT_EQ(destination.wFormatTag, c.suggested.wFormatTag);
        EXPECT_EQ(destination.nChannels, c.suggested.nChannels);
        EXPECT_EQ(destination.nSamplesPerSec, c.suggested.nSamplesPerSec);
        // The byte rate has to follow the suggested form, not the source: stereo A-law at 8000 Hz
        // has 16000 bytes a second, its 16-bit partner 8000 * 4 = 32000.
        EXPECT_EQ(destination.nAvgBytesPerSec, c.suggested.nAvgBytesPerSec);
        EXPECT_EQ(destination.nBlockAlign, c.suggested.nBlockAlign);
        EXPECT_EQ(destination.wBitsPerSample, c.suggested.wBitsPerSample);
        EXPECT_EQ(destination.cbSize, 0);
    }
}

TEST(AcmSuggest, TheDestinationMustHoldTheRecord) {
    WAVEFORMATEX source = Form(1, 1, 8000, 16, 2), destination = Form(WAVE_FORMAT_ALAW, 0, 0, 0, 0);
    // Sixteen bytes end just before cbSize, the last field of WAVEFORMATEX. That is enough for
    // PCM, so the imposed tag decides whether the size will do.
    EXPECT_MMR(acmFormatSuggest(nullptr, &source, &destination, 16, ACM_FORMATSUGGESTF_WFORMATTAG),
               MMSYSERR_INVALPARAM)
        << "an A-law record needs cbSize";
    destination.wFormatTag = WAVE_FORMAT_PCM;
    // A marker value: if the call wrote past the 16 bytes it was told about, this field would
    // change.
    destination.cbSize = 7;
    EXPECT_MMR(acmFormatSuggest(nullptr, &source, &destination, 16, ACM_FORMATSUGGESTF_WFORMATTAG),
               MMSYSERR_NOERROR);
    EXPECT_EQ(destination.cbSize, 7) << "a 16-byte PCM record has no cbSize to write";
}

} // namespace
