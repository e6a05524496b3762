/*
 * Defines the test cards in a configuration file under the test's root and makes ALSA use it
 * through the environment; the sink path written there is the one tests read playback from.
 */
#include "alsa_test_config.h"

#include "support/test_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace alsa_test {

std::string TestCardSink() {
    return test_support::InRoot("testcard.raw");
}

void UseAlsaConfig(const std::string& more, bool withSystem) {
    const std::string path = test_support::InRoot("alsa-test.conf");
    std::ofstream config(path);
    config << "pcm_type.pacedtest { lib \"" PACED_CARD_PLUGIN "\" }\n"
           << "pcm.testcard {\n"
           << "    type pacedtest\n"
           << "    file \"" << TestCardSink() << "\"\n"
           << "    hint { show on description \"Paced test card\" }\n"
           << "}\n"
           << "pcm.card48k { type pacedtest rate 48000 }\n"
           << more;
    ASSERT_TRUE(config.good());
    // ALSA loads colon-separated files in order, so the system's definitions precede these.
    std::string paths = withSystem ? "/usr/share/alsa/alsa.conf:" + path : path;
    setenv("ALSA_CONFIG_PATH", paths.c_str(), 1);
}

} // namespace alsa_test
