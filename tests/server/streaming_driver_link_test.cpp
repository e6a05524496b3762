#include "streaming/driver_link.h"
#include "streaming/stream_format.h"

#include "streaming_driver_files.h"

#include <cstring>

namespace tolvane::streaming {
namespace {

TEST(LinkDriver, FillsOnlyTheChannelsAskedFor) {
    morlenk::OutChannel* out = nullptr;
    morlenk::InChannel* in = nullptr;
    ASSERT_EQ(LinkDriver(&out, nullptr), 0);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(LinkDriver(nullptr, &in), 0);
    ASSERT_NE(in, nullptr);
    // The distance is 131096 bytes, a little over the ring's 131072. It is fixed only when both
    // pointers lead into the same area, which two separate links must therefore share.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(in) - reinterpret_cast<uint8_t*>(out), 0x20018)
        << "both channels of one exchange area";
    EXPECT_EQ(LinkDriver(nullptr, nullptr), 0);
}

TEST(LinkDriver, FailsWithoutTheLibraryOrItsExportAndFillsNothing) {
    for (const DriverFile& c : MissingDriverFiles()) {
        SCOPED_TRACE(c.what);
        UseDriverFile(c.file);
        auto* untouched = reinterpret_cast<morlenk::OutChannel*>(uintptr_t(0x1234));
        morlenk::OutChannel* out = untouched;
        EXPECT_EQ(LinkDriver(&out, nullptr), -1);
        EXPECT_EQ(out, untouched);
    }
}

TEST(ArmChannel, CreatesTheEventBeforeANonZeroGenerationAndDisarmWritesZero) {
    morlenk::StreamChannel header{};
    HANDLE event = ArmChannel(header, morlenk::kOutEventName);
    ASSERT_NE(event, nullptr);
    EXPECT_NE(header.generation, 0);
    // The driver's side: it opens the event by name and signals it.
    HANDLE driverSide = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, morlenk::kOutEventName);
    ASSERT_NE(driverSide, nullptr);
    SetEvent(driverSide);
    // A wait of 0 ms only tests the event, and success uses up the signal, so the second wait must
    // time out.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "auto-reset";
    DisarmChannel(header);
    EXPECT_EQ(header.generation, 0);
    CloseHandle(driverSide);
    CloseHandle(event);
}

// The block size is channels times whole bytes per sample: 12 bits count as 12 / 8 = 1 byte, and 4
// bits as 0, which makes the byte rate 0 too. The largest format gives 255 * 31 = 7905 bytes per
// block, and 7905 * 65535 still fits in 32 bits.
TEST(ToWaveFormat, BuildsThePcmRecordFromTheChannelFormat) {
    struct Case {
        morlenk::StreamFormat format;
        WORD blockAlign;
        DWORD bytesPerSecond;
    } cases[] = {
        {{2, 16, 44100}, 4, 176400}, {{1, 12, 8000}, 1, 8000}, // whole bytes per sample first
        {{1, 8, 22050}, 1, 22050},   {{6, 24, 48000}, 18, 864000},
        {{2, 4, 11025}, 0, 0},       {{255, 255, 65535}, 7905, 7905u * 65535u},
        {{0, 0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.format.channels) << " channels, "
                                        << int(c.format.bitsPerSample) << " bits");
        WAVEFORMATEX record;
        // The fill pattern exposes a field that ToWaveFormat leaves unwritten, cbSize included.
        memset(&record, 0xAB, sizeof record);
        ToWaveFormat(c.format, &record);
        EXPECT_EQ(record.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(record.nChannels, c.format.channels);
        EXPECT_EQ(record.nSamplesPerSec, c.format.sampleRate);
        EXPECT_EQ(record.wBitsPerSample, c.format.bitsPerSample);
        EXPECT_EQ(record.nBlockAlign, c.blockAlign);
        EXPECT_EQ(record.nAvgBytesPerSec, c.bytesPerSecond);
        EXPECT_EQ(record.cbSize, 0);
    }
}

} // namespace
} // namespace tolvane::streaming
