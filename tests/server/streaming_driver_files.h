// Driver libraries that give no channel, for the tests of the driver link:
// the root's system directory pointed at a folder of its own with the file
// linked there as "Morlenk.dll" (none for "no library").
#pragma once

#include "support/test_root.h"

#include <platform/config.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tolvane::streaming {

struct DriverFile {
    const char* what;
    std::string file; // empty: no library at all
};

// The library missing, and one without the export.
inline std::vector<DriverFile> MissingDriverFiles() {
    return {
        {"no library", ""},
        {"no export", test_support::TestDirectory() + "/fake_systems/no_share_pointer/Morlenk.dll"},
    };
}

inline void UseDriverFile(const std::string& file) {
    namespace fs = std::filesystem;
    fs::path folder = test_support::RootPath() + "/system-link";
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (!file.empty())
        fs::create_symlink(file, folder / "Morlenk.dll");
    ASSERT_TRUE(platform::config::Set("system.directory", folder.string()));
}

} // namespace tolvane::streaming
