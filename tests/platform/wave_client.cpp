// A program that uses the wave API and ends normally, so that tests can see
// what the drivers are sent at process exit. Prints the device counts.
#include <platform/wave.h>

#include <cstdio>

int main() {
    std::printf("%u %u %u\n", waveOutGetNumDevs(), waveInGetNumDevs(), mixerGetNumDevs());
    return 0;
}
