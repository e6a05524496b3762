/*
 * Makes test audio from a formula and measures how much of it came back, working on raw bytes held
 * in strings. Callers take the silent frames out with Sound before Mismatch looks for the first
 * difference, and Mismatch uses Silent to describe a gap. WaitUntil stands apart and polls a
 * condition.
 */
#include "stream_data.h"

#include <chrono>
#include <thread>

namespace desktop_test {

std::string Samples(uint32_t rate, int seed) {
    std::string bytes;
    for (uint32_t i = 0; i < rate; ++i) {
        // With seed 0, sample 0 is -30,000 and sample 1 is -22,081.
        int value = int((i * 7919u + unsigned(seed) * 104729u) % 60000u) - 30000;
        int16_t sample = int16_t(value == 0 ? 1 : value);
        bytes += char(sample & 0xFF);
        bytes += char((sample >> 8) & 0xFF);
    }
    return bytes;
}

bool Silent(const std::string& bytes) {
    return bytes.find_first_not_of('\0') == std::string::npos;
}

std::string Sound(const std::string& bytes) {
    std::string sound;
    // A frame with one silent channel is kept whole; a tail shorter than 4 bytes is dropped.
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4)
        if (bytes.compare(at, 4, std::string(4, '\0')) != 0)
            sound.append(bytes, at, 4);
    return sound;
}

std::string Mismatch(const std::string& got, const std::string& data) {
    size_t first = got.find(data.substr(0, 64));
    if (first == std::string::npos)
        return "the first samples never arrive (" + std::to_string(got.size()) + " bytes arrived)";
    size_t same = 0;
    while (same < data.size() && first + same < got.size() && got[first + same] == data[same])
        ++same;
    std::string text = std::to_string(same) + " of " + std::to_string(data.size()) +
                       " bytes arrive in order, from byte " + std::to_string(first) + " of " +
                       std::to_string(got.size());
    if (same >= data.size())
        return text;
    size_t rest = got.find(data.substr(same, 64), first + same);
    if (rest == std::string::npos)
        return text + "; the next ones never";
    std::string gap = got.substr(first + same, rest - first - same);
    return text + "; the next ones after " + std::to_string(gap.size()) + " other bytes" +
           (Silent(gap) ? " of silence" : "");
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A condition that is met is asked once more at the return, so it has to stay true.
    while (!done() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
}

} // namespace desktop_test
