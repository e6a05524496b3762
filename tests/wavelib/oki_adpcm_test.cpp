// The OKI ADPCM codec on its own.
#include <wavelib/oki_adpcm.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace WaveLibrary;

namespace {

// The table is truncated, not rounded: entry 1 is 17 from 17.6. The long double power keeps
// rounding errors small ahead of the floor.
TEST(OkiAdpcm, StepTableIsSixteenTimesPowersOfOnePointOne) {
    for (int k = 0; k < 49; ++k)
        EXPECT_EQ(kAdpcmSteps[k], SHORT(std::floor(16 * std::pow(1.1L, k)))) << k;
}

TEST(OkiAdpcm, DecodesFromAFreshState) {
    AdpcmState state{};
    // All three magnitude bits are set, so the step of 16 adds 2 + 4 + 8 + 16.
    EXPECT_EQ(AdpcmDecode(state, 7), 30);
    EXPECT_EQ(state.stepIndex, 8);

    state = AdpcmState{};
    // 15 is 7 with the sign bit. The index climbs by 8 per code, so the steps are 16, 34 and 73
    // and the changes 30, 63 and 136.
    EXPECT_EQ(AdpcmDecode(state, 15), -30);
    EXPECT_EQ(AdpcmDecode(state, 15), -93);
    EXPECT_EQ(AdpcmDecode(state, 15), -229);
    EXPECT_EQ(state.stepIndex, 24);
}

TEST(OkiAdpcm, PredictorAndStepIndexStayInRange) {
    AdpcmState state{};
    for (int i = 0; i < 100; ++i)
        AdpcmDecode(state, 7);
    EXPECT_EQ(state.predictor, 2047);
    EXPECT_EQ(state.stepIndex, 48);
    for (int i = 0; i < 100; ++i)
        AdpcmDecode(state, 15);
    EXPECT_EQ(state.predictor, -2048);
    // Code 0 lowers the index by one, so 48 calls would reach 0 and the rest test the lower limit.
    for (int i = 0; i < 100; ++i)
        AdpcmDecode(state, 0);
    EXPECT_EQ(state.stepIndex, 0);
}

TEST(OkiAdpcm, EncodingFollowsTheSignal) {
    AdpcmState encoder{}, decoder{};
    double signal = 0, noise = 0;
    for (int i = 0; i < 8000; ++i) {
        // The amplitude of 1500 stays inside the codec's range of -2048 to 2047.
        SHORT sample = SHORT(1500 * std::sin(i * 2 * M_PI * 440 / 8000));
        BYTE code = AdpcmEncode(encoder, sample);
        ASSERT_LT(code, 16);
        SHORT decoded = AdpcmDecode(decoder, code);
        ASSERT_EQ(decoded, encoder.predictor) << "the encoder tracks the decoder";
        signal += double(sample) * sample;
        noise += double(sample - decoded) * (sample - decoded);
    }
    EXPECT_GT(10 * std::log10(signal / noise), 20.0) << "signal-to-noise ratio in dB";
}

} // namespace
