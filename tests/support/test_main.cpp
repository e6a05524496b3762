// The main of every test program: a fresh platform root per process.
#include "support/test_root.h"

#include <platform/root.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    bool listing = false, deathTestChild = false;
    for (int i = 1; i < argc; ++i) {
        listing |= std::strcmp(argv[i], "--gtest_list_tests") == 0;
        deathTestChild |= std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0;
    }
    testing::InitGoogleTest(&argc, argv);
    // Windows go to a test's own X server (support/desktop.h), never onto
    // the desktop of whoever runs the tests.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // A death test's child runs in its parent's root, which the parent removes.
    if (listing || (deathTestChild && getenv(platform::kRootVariable)))
        return RUN_ALL_TESTS();
    std::string root = test_support::MakeFreshRoot();
    int result = RUN_ALL_TESTS();
    if (!getenv("KEEP_TEST_ROOT"))
        test_support::RemoveRoot(root);
    return result;
}
