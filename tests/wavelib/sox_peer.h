// sox as the peer that the wave library's files are checked against.
#pragma once

#include "support/process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace sox_peer {

inline std::string SoxPath() {
    const char* path = getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        std::string candidate = folders.substr(start, end - start) + "/sox";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return "";
}

// Runs sox with the arguments; a failed run fails the test with sox's words.
inline std::string Sox(const std::vector<std::string>& args) {
    static const std::string sox = SoxPath();
    if (sox.empty()) {
        ADD_FAILURE() << "sox is not installed (scripts/common.sh installs it)";
        return "";
    }
    test_support::RunResult result = test_support::Run(sox, args);
    EXPECT_EQ(result.exitCode, 0) << "sox failed: " << result.err;
    return result.out;
}

// What "sox --i -<what>" says of a file, without the line end.
inline std::string Info(const std::string& path, const char* what) {
    std::string out = Sox({"--i", std::string("-") + what, path});
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

inline std::vector<double> Samples16(const std::string& bytes) {
    std::vector<double> samples;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        samples.push_back(int16_t(uint16_t(BYTE(bytes[i]) | BYTE(bytes[i + 1]) << 8)));
    return samples;
}

// Signal-to-noise ratio in dB of a signal against a reference. Two OKI ADPCM
// decoders that round their steps differently drift apart by a slowly
// wandering offset, since the predictor never forgets an error; the error
// therefore passes a DC blocker (a pole at 0.99, about 13 Hz at 8 kHz) first.
inline double SignalToNoise(const std::vector<double>& reference,
                            const std::vector<double>& signal) {
    double power = 0, noise = 0, previous = 0, blocked = 0;
    for (size_t i = 0; i < reference.size() && i < signal.size(); ++i) {
        double error = reference[i] - signal[i];
        blocked = error - previous + 0.99 * blocked;
        previous = error;
        power += reference[i] * reference[i];
        noise += blocked * blocked;
    }
    return noise == 0 ? INFINITY : 10 * std::log10(power / noise);
}

} // namespace sox_peer
