// The kernel objects when processes misbehave: a holder killed or stopped, a
// process that exits without letting go, another user who would take the
// objects folder first.
#include "support/process.h"
#include "support/test_root.h"

#include <platform/root.h>
#include <platform/win32.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using testing::HasSubstr;

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::string ObjectFile(const std::string& name) {
    return platform::TheRoot().objects + "/o." + name;
}

long Count(const std::vector<int>& pids, int pid) {
    return std::count(pids.begin(), pids.end(), pid);
}

TEST(NamedObjects, HoldersAreCountedPerOpenAndTheDeadHoldNothing) {
    test_support::Gate created, opened;
    pid_t child = test_support::ForkChild([&] {
        if (!created.Await())
            return 1;
        HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, "Held");
        opened.Pass();
        if (!event)
            return 1;
        pause(); // until killed
        return 0;
    });
    HANDLE first = CreateEventA(nullptr, FALSE, FALSE, "Held");
    ASSERT_NE(first, nullptr);
    created.Pass();
    ASSERT_TRUE(opened.Await());
    HANDLE second = OpenEventA(SYNCHRONIZE, FALSE, "Held");
    ASSERT_NE(second, nullptr);
    // The kernel's table, read a page at a time, can hide or repeat a line
    // while other processes take and drop locks: each holder list is read
    // until it shows what is true, for at most two seconds.
    auto eventually = [](auto holds) {
        for (int i = 0; i < 200; ++i) {
            if (holds(platform::NamedObjectHolders("Held")))
                return true;
            usleep(10000);
        }
        return false;
    };
    EXPECT_TRUE(eventually([&](const std::vector<int>& holders) {
        return Count(holders, getpid()) == 2 && Count(holders, child) == 1;
    })) << "one entry per handle";

    kill(child, SIGKILL);
    test_support::WaitExit(child);
    EXPECT_TRUE(eventually([&](const std::vector<int>& holders) {
        return Count(holders, child) == 0 && holders.size() == 2u;
    })) << "a killed process holds nothing";
    CloseHandle(second);
    CloseHandle(first);
    EXPECT_TRUE(platform::NamedObjectHolders("Held").empty());
}

// The object's own lock, asked directly, answers at once and exactly: no
// table to read until it shows the truth.
TEST(NamedObjects, HeldTellsALiveHolderFromADeadOne) {
    test_support::Gate created;
    pid_t child = test_support::ForkChild([&] {
        HANDLE event = CreateEventA(nullptr, FALSE, FALSE, "Probed");
        created.Pass();
        if (!event)
            return 1;
        pause(); // until killed
        return 0;
    });
    ASSERT_TRUE(created.Await());
    EXPECT_TRUE(platform::NamedObjectHeld("Probed"));
    EXPECT_TRUE(platform::NamedObjectHeld("Probed")) << "the probe took nothing from it";
    kill(child, SIGKILL);
    test_support::WaitExit(child);
    EXPECT_FALSE(platform::NamedObjectHeld("Probed")) << "a killed process holds nothing";

    HANDLE mine = CreateEventA(nullptr, FALSE, FALSE, "Probed");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS)) << "the dead one's remains made afresh";
    EXPECT_TRUE(platform::NamedObjectHeld("Probed")) << "this process's handle counts";
    CloseHandle(mine);
    EXPECT_FALSE(platform::NamedObjectHeld("Probed"));
    EXPECT_FALSE(platform::NamedObjectHeld("NeverMade"));
}

TEST(NamedObjects, TheLastHoldersExitRemovesTheFile) {
    // The probe exits holding the section, without closing it.
    ASSERT_EQ(test_support::Run("kernel_probe", {"hold-section", "HeldToTheEnd"}).exitCode, 0);
    EXPECT_FALSE(Exists(ObjectFile("HeldToTheEnd")));

    // While another process holds it too, the exit leaves it to that one.
    HANDLE mine =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "Shared");
    ASSERT_NE(mine, nullptr);
    ASSERT_EQ(test_support::Run("kernel_probe", {"hold-section", "Shared"}).exitCode, 0);
    EXPECT_TRUE(Exists(ObjectFile("Shared")));
    CloseHandle(mine);
    EXPECT_FALSE(Exists(ObjectFile("Shared")));
}

TEST(NamedObjects, AKilledHoldersFileIsRemovedByTheNextCreate) {
    test_support::Gate made;
    pid_t child = test_support::ForkChild([&] {
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "Leftover");
        made.Pass();
        pause(); // until killed: no exit handler runs
        return 0;
    });
    ASSERT_TRUE(made.Await());
    kill(child, SIGKILL);
    test_support::WaitExit(child);
    EXPECT_TRUE(Exists(ObjectFile("Leftover")));
    HANDLE unrelated = CreateEventA(nullptr, FALSE, FALSE, "Unrelated");
    ASSERT_NE(unrelated, nullptr);
    EXPECT_FALSE(Exists(ObjectFile("Leftover")));
    EXPECT_TRUE(Exists(ObjectFile("Unrelated")));
    CloseHandle(unrelated);
    EXPECT_FALSE(Exists(ObjectFile("Unrelated"))) << "the last one to let go removes it";
}

// Whether process pid is stopped, as /proc tells.
bool IsStopped(pid_t pid) {
    std::string stat = test_support::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
}

TEST(NamedObjects, AStoppedLockHolderMakesOthersFailNamingItInsteadOfHanging) {
    const std::string lock = platform::TheRoot().objects + "/.namespace.lock";
    // A run counts only if the holder was still stopped, holding the lock, when
    // the probe ended: on a busy machine something outside the test has been
    // seen to end or wake it, and then the probe rightly takes the free lock.
    for (int attempt = 1;; ++attempt) {
        test_support::Gate locked;
        pid_t holder = test_support::ForkChild([&] {
            int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
            if (fd < 0 || flock(fd, LOCK_EX) != 0)
                return 1;
            locked.Pass();
            raise(SIGSTOP); // as a debugger would stop it
            pause();
            return 0;
        });
        ASSERT_TRUE(locked.Await());
        for (int i = 0; i < 1000 && !IsStopped(holder); ++i)
            usleep(1000);
        auto start = std::chrono::steady_clock::now();
        test_support::RunResult probe =
            test_support::Run("kernel_probe", {"event-exists", "Anything"}, "", 60000);
        auto waited = std::chrono::steady_clock::now() - start;
        bool held = IsStopped(holder);
        kill(holder, SIGKILL);
        test_support::WaitExit(holder);
        if (!held && attempt < 3)
            continue;
        ASSERT_TRUE(held) << "the holder did not stay stopped in three runs";
        EXPECT_EQ(probe.exitCode, 2) << "a failure, not \"no such event\"";
        EXPECT_THAT(probe.err, HasSubstr("held by process " + std::to_string(holder)));
        EXPECT_LT(waited, std::chrono::seconds(30)) << "bounded, a few seconds";
        break;
    }

    // With the holder gone, everything works again.
    EXPECT_EQ(test_support::Run("kernel_probe", {"event-exists", "Anything"}).exitCode, 1);
}

// The folder the objects of a root lived in before: named after the root's
// device and inode, so anybody could make it first.
std::string PredictableFolder(const std::string& root) {
    struct stat st {};
    stat(root.c_str(), &st);
    char name[256];
    snprintf(name, sizeof name, "/dev/shm/platform-%u-%llx-%llx", geteuid(),
             (unsigned long long)st.st_dev, (unsigned long long)st.st_ino);
    return name;
}

TEST(NamedObjects, TheObjectsFolderCannotBeTakenFirstAndARefusalNamesIt) {
    std::string root = test_support::RootPath() + "/victim";
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    std::string squatted = PredictableFolder(root);
    mkdir(squatted.c_str(), 0755); // another user's, as far as the root can tell
    chmod(squatted.c_str(), 0755);

    setenv(platform::kRootVariable, root.c_str(), 1);
    test_support::RunResult first = test_support::Run("kernel_probe", {"objects"});
    test_support::RunResult again = test_support::Run("kernel_probe", {"objects"});
    std::string folder = first.out.substr(0, first.out.find('\n'));
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(folder, squatted);
    EXPECT_NE(folder, "");
    EXPECT_EQ(again.out, first.out) << "every process of the root finds the same folder";
    rmdir(squatted.c_str());

    // A folder that is not private any more is refused, by its own name.
    chmod(folder.c_str(), 0755);
    test_support::RunResult refused = test_support::Run("kernel_probe", {"objects"});
    setenv(platform::kRootVariable, test_support::RootPath().c_str(), 1);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.err, HasSubstr("the named objects' folder " + folder));
    EXPECT_THAT(refused.err, testing::Not(HasSubstr("platform root")));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace

namespace {

// The objects folder a process of `root` finds with `runtime` as its
// XDG_RUNTIME_DIR ("" for none, as under sudo, cron or a service).
std::string ObjectsSeenWith(const std::string& root, const std::string& runtime) {
    const char* had = getenv("XDG_RUNTIME_DIR");
    std::string before = had ? had : "";
    runtime.empty() ? unsetenv("XDG_RUNTIME_DIR") : setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv(platform::kRootVariable, root.c_str(), 1);
    test_support::RunResult run = test_support::Run("kernel_probe", {"objects"});
    setenv(platform::kRootVariable, test_support::RootPath().c_str(), 1);
    had ? setenv("XDG_RUNTIME_DIR", before.c_str(), 1) : unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out.substr(0, run.out.find('\n'));
}

} // namespace

TEST(NamedObjects, EveryProcessOfARootMeetsInOneFolderWhateverItsEnvironment) {
    std::string runtime = test_support::RootPath() + "/runtime";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    for (bool runtimeFirst : {true, false}) {
        std::string root = test_support::RootPath() + (runtimeFirst ? "/a" : "/b");
        std::string first = ObjectsSeenWith(root, runtimeFirst ? runtime : "");
        std::string second = ObjectsSeenWith(root, runtimeFirst ? "" : runtime);
        EXPECT_NE(first, "");
        EXPECT_EQ(second, first) << "with and without XDG_RUNTIME_DIR";
        EXPECT_EQ(test_support::ReadFile(root + "/objects.name"), first + "\n");
        std::error_code ignored;
        std::filesystem::remove_all(first, ignored);
    }

    // A root made before keeps the folder it named.
    std::string old = test_support::RootPath() + "/old";
    ASSERT_EQ(mkdir(old.c_str(), 0700), 0);
    std::string named = "/dev/shm/platform-" + std::to_string(geteuid()) + "-" +
                        std::to_string(getpid()) + "0123456789abcdef";
    std::ofstream(old + "/objects.name") << named << "\n";
    EXPECT_EQ(ObjectsSeenWith(old, runtime), named);
    EXPECT_EQ(ObjectsSeenWith(old, ""), named);
    rmdir(named.c_str());
}
