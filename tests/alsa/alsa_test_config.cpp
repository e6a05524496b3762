/*
 * Writes the ALSA configuration that defines the test cards, and reads back the stream setups that
 * the card plugin appends to a text file. The configuration and the readers take both paths from
 * the same helpers, so a stream's setup can be found here only if the stream opened after
 * UseAlsaConfig had run.
 */
#include "alsa_test_config.h"

#include "support/test_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace alsa_test {

std::string TestCardSink() {
    return test_support::InRoot("testcard.raw");
}

namespace {

std::string SetupsFile() {
    return test_support::InRoot("testcard-setups.txt");
}

} // namespace

std::vector<CardSetup> TestCardSetups() {
    std::vector<CardSetup> setups;
    std::istringstream lines(test_support::ReadFile(SetupsFile()));
    std::string direction;
    CardSetup setup{};
    // A line "playback 1102 4408" becomes {true, 1102, 4408}. Reading ends at the first record
    // that doesn't parse, so empty text gives no setups.
    while (lines >> direction >> setup.period >> setup.buffer) {
        setup.playback = direction == "playback";
        setups.push_back(setup);
    }
    return setups;
}

CardSetup LastTestCardSetup(bool playback) {
    CardSetup last{playback, 0, 0};
    // Later matches overwrite earlier ones, so the newest setup wins.
    for (const CardSetup& setup : TestCardSetups())
        if (setup.playback == playback)
            last = setup;
    return last;
}

void UseAlsaConfig(const std::string& more, bool withSystem) {
    const std::string path = test_support::InRoot("alsa-test.conf");
    std::ofstream config(path);
    config << "pcm_type.pacedtest { lib \"" PACED_CARD_PLUGIN "\" }\n"
           << "pcm.testcard {\n"
           << "    type pacedtest\n"
           << "    file \"" << TestCardSink() << "\"\n"
           << "    setups \"" << SetupsFile() << "\"\n"
           << "    hint { show on description \"Paced test card\" }\n"
           << "}\n"
           << "pcm.card48k { type pacedtest rate 48000 }\n"
           << more;
    ASSERT_TRUE(config.good());
    std::string paths = withSystem ? "/usr/share/alsa/alsa.conf:" + path : path;
    setenv("ALSA_CONFIG_PATH", paths.c_str(), 1);
}

} // namespace alsa_test
