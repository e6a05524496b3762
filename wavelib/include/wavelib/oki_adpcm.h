// The OKI (Dialogic) ADPCM codec: 12-bit samples, 4-bit codes, one predictor
// and one step index. Inline, because the conversion loops call it per sample.
#pragma once

#include <platform/types.h>

namespace WaveLibrary {

struct AdpcmState {
    SHORT predictor; // the predicted sample, -2048 .. 2047
    SHORT stepIndex; // 0 .. 48
};

// floor(16 * 1.1^k) for k = 0 .. 48.
inline constexpr SHORT kAdpcmSteps[49] = {
    16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,   45,   50,   55,   60,  66,  73,
    80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209,  230,  253,  279,  307, 337, 371,
    408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};

// Step index change by the code's magnitude bits.
inline constexpr SHORT kAdpcmIndexChange[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

inline SHORT AdpcmDecode(AdpcmState& state, BYTE code) {
    int step = kAdpcmSteps[state.stepIndex];
    int delta = step / 8;
    if (code & 1)
        delta += step / 4;
    if (code & 2)
        delta += step / 2;
    if (code & 4)
        delta += step;
    if (code & 8)
        delta = -delta;
    int predictor = state.predictor + delta;
    predictor = predictor < -2048 ? -2048 : predictor > 2047 ? 2047 : predictor;
    int index = state.stepIndex + kAdpcmIndexChange[code & 7];
    index = index < 0 ? 0 : index > 48 ? 48 : index;
    state.predictor = SHORT(predictor);
    state.stepIndex = SHORT(index);
    return state.predictor;
}

// Takes a 12-bit sample; leaves the state where the decoder will be.
inline BYTE AdpcmEncode(AdpcmState& state, SHORT sample) {
    int step = kAdpcmSteps[state.stepIndex];
    int error = sample - state.predictor;
    BYTE code = 0;
    if (error < 0) {
        code = 8;
        error = -error;
    }
    if (error >= step) {
        code |= 4;
        error -= step;
    }
    if (error >= step / 2) {
        code |= 2;
        error -= step / 2;
    }
    if (error >= step / 4)
        code |= 1;
    AdpcmDecode(state, code);
    return code;
}

} // namespace WaveLibrary
