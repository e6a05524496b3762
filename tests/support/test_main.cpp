// The main of every test program. A run of more than one test runs each test
// in a child process of its own (this program again, asked for that one
// test), so that what one test leaves behind in its process (COM on a thread,
// loaded modules, cached registry and card state, the process's one platform
// root) never meets the next. One test (ctest's way, or a developer's in a
// debugger) runs in this process. Either way each test has a fresh root.
#include "support/process.h"
#include "support/test_root.h"

#include <platform/root.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Set in the environment of a child that runs one test for its parent.
constexpr const char* kChildVariable = "TEST_ONE_CHILD";

// gtest's wildcard match: '*' any run of characters, '?' any one.
bool Matches(const char* pattern, const char* name) {
    if (*pattern == '\0')
        return *name == '\0';
    if (*pattern == '*')
        return Matches(pattern + 1, name) || (*name != '\0' && Matches(pattern, name + 1));
    return *name != '\0' && (*pattern == '?' || *pattern == *name) &&
           Matches(pattern + 1, name + 1);
}

bool MatchesAny(const std::string& patterns, const std::string& name) {
    size_t start = 0;
    for (;;) {
        size_t end = patterns.find(':', start);
        std::string one = patterns.substr(start, end - start);
        if (!one.empty() && Matches(one.c_str(), name.c_str()))
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

// Whether --gtest_filter ("positive[:...][-negative[:...]]") selects a test.
bool Selected(const std::string& filter, const std::string& name) {
    size_t dash = filter.find('-');
    std::string positive = filter.substr(0, dash);
    if (positive.empty())
        positive = "*";
    return MatchesAny(positive, name) &&
           (dash == std::string::npos || !MatchesAny(filter.substr(dash + 1), name));
}

// The full names ("Suite.Test") of the tests this run is asked for.
std::vector<std::string> SelectedTests() {
    std::vector<std::string> names;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    std::string filter = GTEST_FLAG_GET(filter);
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const testing::TestSuite& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const testing::TestInfo& test = *suite.GetTestInfo(j);
            std::string name = std::string(suite.name()) + "." + test.name();
            bool disabled = std::strncmp(suite.name(), "DISABLED_", 9) == 0 ||
                            std::strncmp(test.name(), "DISABLED_", 9) == 0;
            if ((!disabled || GTEST_FLAG_GET(also_run_disabled_tests)) && Selected(filter, name))
                names.push_back(name);
        }
    }
    return names;
}

// The arguments a child is given besides its one test: the caller's, less
// those that choose, order, repeat or report the whole run.
std::vector<std::string> ChildArguments(int argc, char** argv) {
    static const char* const kWholeRun[] = {
        "--gtest_filter", "--gtest_repeat",    "--gtest_shuffle",   "--gtest_random_seed",
        "--gtest_output", "--gtest_fail_fast", "--gtest_list_tests"};
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        bool dropped = std::any_of(std::begin(kWholeRun), std::end(kWholeRun), [&](const char* f) {
            size_t n = std::strlen(f);
            return std::strncmp(argv[i], f, n) == 0 && (argv[i][n] == '\0' || argv[i][n] == '=');
        });
        if (!dropped)
            args.push_back(argv[i]);
    }
    return args;
}

// Runs one test in a child, its output going to the file `log`; its wait
// status, or -1 when it could not start.
int RunInChild(std::vector<std::string> args, const std::string& test, const std::string& log) {
    args.insert(args.end(), {"--gtest_filter=" + test, "--gtest_repeat=1"});
    pid_t pid = test_support::SpawnWithFiles("/proc/self/exe", args, "", log, log);
    if (pid < 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return status;
}

// A path for a child's output.
std::string LogPath() {
    const char* tmp = getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/test-output-XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) {
        perror("mkstemp");
        std::exit(1);
    }
    close(fd);
    return path;
}

std::string Outcome(int status) {
    if (status == -1)
        return "could not be started";
    if (WIFSIGNALED(status))
        return std::string("killed by signal ") + strsignal(WTERMSIG(status));
    return "exit code " + std::to_string(WEXITSTATUS(status));
}

enum class Result { kPassed, kSkipped, kFailed };

// Runs one test in a child as gtest would show it in a run of its own: the
// child's output only when the test failed.
Result RunOne(const std::vector<std::string>& args, const std::string& test) {
    std::printf("[ RUN      ] %s\n", test.c_str());
    std::fflush(stdout);
    auto start = std::chrono::steady_clock::now();
    std::string log = LogPath();
    int status = RunInChild(args, test, log);
    long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count());
    std::string output = test_support::ReadFile(log);
    unlink(log.c_str());
    if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        bool skipped = output.find("\n[  SKIPPED ] " + test) != std::string::npos;
        std::printf("[ %s ] %s (%ld ms)\n", skipped ? " SKIPPED" : "      OK", test.c_str(), ms);
        return skipped ? Result::kSkipped : Result::kPassed;
    }
    std::fputs(output.c_str(), stdout);
    std::printf("[  FAILED  ] %s (%s, %ld ms)\n", test.c_str(), Outcome(status).c_str(), ms);
    return Result::kFailed;
}

// Runs every selected test in a child of its own, as often and in the order
// the flags ask; 0 when none failed.
int RunEachInChild(const std::vector<std::string>& tests, int argc, char** argv) {
    std::vector<std::string> args = ChildArguments(argc, argv);
    setenv(kChildVariable, "1", 1);
    int repeat = GTEST_FLAG_GET(repeat);
    unsigned seed = unsigned(GTEST_FLAG_GET(random_seed));
    if (seed == 0)
        seed = unsigned(std::chrono::system_clock::now().time_since_epoch().count() % 99999 + 1);
    std::mt19937 shuffler(seed);
    std::vector<std::string> failed;
    size_t ran = 0, skipped = 0;
    for (int round = 1;
         (repeat < 0 || round <= repeat) && (failed.empty() || !GTEST_FLAG_GET(fail_fast));
         ++round) {
        std::vector<std::string> order = tests;
        if (repeat != 1)
            std::printf("\nRepetition %d of %d ...\n\n", round, repeat);
        if (GTEST_FLAG_GET(shuffle)) {
            std::printf("Note: Randomizing tests' orders with a seed of %u .\n", seed);
            std::shuffle(order.begin(), order.end(), shuffler);
        }
        std::printf("[==========] Running %zu tests, each in a process of its own.\n",
                    order.size());
        for (size_t i = 0; i < order.size() && (failed.empty() || !GTEST_FLAG_GET(fail_fast));
             ++i, ++ran) {
            Result result = RunOne(args, order[i]);
            skipped += result == Result::kSkipped;
            if (result == Result::kFailed)
                failed.push_back(order[i]);
        }
    }
    std::printf("[==========] %zu test runs.\n[  PASSED  ] %zu test runs.\n", ran,
                ran - failed.size() - skipped);
    if (skipped > 0)
        std::printf("[  SKIPPED ] %zu test runs.\n", skipped);
    if (failed.empty())
        return 0;
    std::printf("[  FAILED  ] %zu test runs, listed below:\n", failed.size());
    for (const std::string& test : failed)
        std::printf("[  FAILED  ] %s\n", test.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> original(argv, argv + argc);
    bool deathTestChild = false;
    for (int i = 1; i < argc; ++i)
        deathTestChild |= std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0;
    testing::InitGoogleTest(&argc, argv);
    // Windows go to a test's own X server (support/desktop.h), never onto
    // the desktop of whoever runs the tests.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // A death test's child runs in its parent's root, which the parent removes.
    if (GTEST_FLAG_GET(list_tests) || (deathTestChild && getenv(platform::kRootVariable)))
        return RUN_ALL_TESTS();
    // Programs the test starts are not children of this kind.
    bool child = getenv(kChildVariable) != nullptr;
    unsetenv(kChildVariable);
    if (!child) {
        std::vector<std::string> tests = SelectedTests();
        if (tests.size() > 1 || (tests.size() == 1 && GTEST_FLAG_GET(repeat) != 1))
            return RunEachInChild(tests, int(original.size()), original.data());
    }
    std::string root = test_support::MakeFreshRoot();
    int result = RUN_ALL_TESTS();
    if (!getenv("KEEP_TEST_ROOT"))
        test_support::RemoveRoot(root);
    return result;
}
