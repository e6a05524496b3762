// What the sound servers' tests and benchmark play and look for: 16-bit
// stereo that is never silent, found again amid the silence a server adds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace desktop_test {

// Half a second of 16-bit stereo at `rate`: samples that are never silent
// and never -32,768 (which a server's float mixing cannot give back), in a
// stride prime to 60,000, so that no two frames are alike and a sample
// interpolated, dropped or repeated shows; `seed` starts it elsewhere.
std::string Samples(uint32_t rate, int seed = 0);

// Whether every byte is zero.
bool Silent(const std::string& bytes);

// The frames of 16-bit stereo that are not silent, in order.
std::string Sound(const std::string& bytes);

// Where `got` stops matching `data`, for a failure message: how much of it
// arrives in order from where, and whether the rest follows after a gap.
std::string Mismatch(const std::string& got, const std::string& data);

// Whether `done` holds within the time-out, asked every 20 ms.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 30000);

} // namespace desktop_test
