// The ALSA configuration of an ALSA test: a file of the test's root, named by
// ALSA_CONFIG_PATH (children inherit it), that defines the paced test card.
#pragma once

#include <string>
#include <vector>

namespace alsa_test {

// Writes the configuration, with `more` after the test cards, and points
// ALSA_CONFIG_PATH at it (with the system's own configuration first when
// withSystem is set, as aplay -L needs). It defines:
//   testcard   the paced test card, playing into TestCardSink(), its setups
//              written down for TestCardSetups()
//   card48k    the same, taking only 48,000 Hz
void UseAlsaConfig(const std::string& more = "", bool withSystem = false);

// Where testcard's playback goes: a file of the test's root.
std::string TestCardSink();

// How testcard's streams were set up, oldest first.
struct CardSetup {
    bool playback;
    unsigned long period; // frames
    unsigned long buffer;
};
std::vector<CardSetup> TestCardSetups();
// The last setup of a direction; a zero period when there was none.
CardSetup LastTestCardSetup(bool playback);

} // namespace alsa_test
