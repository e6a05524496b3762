/*
 * Makes and removes the directory a test process uses as its platform root, and builds paths
 * inside it or beside the test program. MakeFreshRoot records the path both in g_root, for this
 * process, and in the environment, for the platform and child processes. RootPath falls back to
 * the environment, so one of the two must be set before paths are built.
 */
#include "support/test_root.h"

#include <platform/root.h>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace test_support {

static std::string g_root;

const std::string& RootPath() {
    if (g_root.empty()) // a death test's child, in its parent's root
        if (const char* inherited = getenv(platform::kRootVariable))
            g_root = inherited;
    return g_root;
}

std::string TestDirectory() {
    char self[PATH_MAX];
    // readlink writes no closing null, so one byte is kept free for it.
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return ".";
    self[length] = '\0';
    return std::filesystem::path(self).parent_path().string();
}

std::string SystemDirectory() {
    return platform::SystemDirectory();
}

std::string InRoot(const std::string& name) {
    return RootPath() + "/" + name;
}

std::string ProgramPath(const std::string& program) {
    return TestDirectory() + "/../bin/" + program;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string ReadDebugLog() {
    return ReadFile(InRoot("debug.log"));
}

std::string MakeFreshRoot() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/platform-test-XXXXXX";
    std::string path = pattern;
    // mkdtemp replaces the X's in place, so path then holds the real name.
    if (!mkdtemp(path.data())) {
        perror("mkdtemp");
        abort();
    }
    setenv(platform::kRootVariable, path.c_str(), 1);
    g_root = path;
    return path;
}

void RemoveRoot(const std::string& root) {
    std::error_code ignored;
    const platform::Root& mine = platform::TheRoot();
    // The objects directory is removed only when root is the one this process itself uses.
    if (mine.ok && mine.path == root)
        std::filesystem::remove_all(mine.objects, ignored);
    std::filesystem::remove_all(root, ignored);
}

} // namespace test_support
