// Every seed and every saved crash input of one fuzzer, through the fuzzer's
// own entry function, without the fuzzer: a crash found once stays a test
// case. The build names the fuzzer's header (FUZZ_HEADER), its entry function
// (FUZZ_ENTRY) and its two folders.
#include FUZZ_HEADER

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Inputs() {
    std::vector<std::string> inputs;
    for (const char* folder : {FUZZ_CORPUS_DIR, FUZZ_CRASHES_DIR}) {
        std::error_code missing;
        for (const auto& entry : std::filesystem::directory_iterator(folder, missing))
            if (entry.is_regular_file())
                inputs.push_back(entry.path().string());
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

class FuzzReplay : public testing::TestWithParam<std::string> {};

TEST_P(FuzzReplay, RunsCleanly) {
    std::ifstream in(GetParam(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string input = bytes.str();
    std::vector<uint8_t> exact(input.begin(), input.end()); // no slack behind the last byte
    EXPECT_EQ(FUZZ_ENTRY(exact.data(), exact.size()), 0);
}

TEST(FuzzReplayCorpus, IsNotEmpty) {
    EXPECT_FALSE(Inputs().empty()) << FUZZ_CORPUS_DIR;
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzReplay, testing::ValuesIn(Inputs()), [](const auto& info) {
    std::string name = std::filesystem::path(info.param).parent_path().filename().string() + "_" +
                       std::filesystem::path(info.param).filename().string();
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

} // namespace
