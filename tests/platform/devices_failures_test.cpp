// Both enumerations over a registry that cannot be read fail with its code.
#include "support/process.h"
#include "support/test_root.h"

#include <platform/com.h>
#include <platform/errors.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

TEST(DeviceEnumerationFailures, UnreadableInventoryFailsWithTheRegistryCode) {
    std::string root = test_support::RootPath() + "-broken";
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    // The file exists and is not empty, but it holds no valid registry, so reading it fails as
    // corrupt and not as missing.
    std::ofstream(root + "/registry.db") << std::string(8192, 'x');
    chmod((root + "/registry.db").c_str(), 0600);

    // Copied, because setenv may invalidate the pointer that getenv returned. The child inherits
    // the broken root; this process gets its own back straight after the run.
    const std::string ownRoot = getenv("PLATFORM_ROOT");
    setenv("PLATFORM_ROOT", root.c_str(), 1);
    test_support::RunResult result =
        test_support::Run(test_support::TestDirectory() + "/devices_child", {});
    setenv("PLATFORM_ROOT", ownRoot.c_str(), 1);

    EXPECT_EQ(result.exitCode, 0) << result.err;
    char expected[64];
    // The cast through uint32_t keeps the negative HRESULT from being sign-extended to sixteen
    // digits where long has 64 bits. The child prints its result the same way.
    std::snprintf(expected, sizeof expected, "set=%ld endpoints=0x%08lX", ERROR_REGISTRY_CORRUPT,
                  static_cast<unsigned long>(
                      static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_REGISTRY_CORRUPT))));
    EXPECT_NE(result.out.find(expected), std::string::npos) << result.out;

    std::error_code ignored;
    size_t objects = result.out.find("objects=");
    if (objects != std::string::npos) {
        // Skips the 8 characters of "objects="; the folder name runs to the end of that line.
        std::string folder = result.out.substr(objects + 8);
        std::filesystem::remove_all(folder.substr(0, folder.find('\n')), ignored);
    }
    std::filesystem::remove_all(root, ignored);
}

} // namespace
