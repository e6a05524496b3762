// Many writers at once: processes, threads, forks. Every value written must be
// there afterwards, whole, and no writer may fail or hang.
#include "support/process.h"
#include "support/test_root.h"

#include <platform/registry.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using test_support::ForkChild;
using test_support::WaitExit;

namespace {

// Stress tests where many writers share one registry key tree, each value carrying its own proof
// of origin. Payload derives the bytes from writer and round, Hammer writes them under a base key,
// and once the writers have ended ExpectEverythingWritten recomputes every payload and compares.
// The same pair serves processes, threads and children forked from a writing parent, so a base key
// must belong to one test alone or the final counts go wrong. The last two tests run
// registry_child instead, to look at how a database is seeded.
constexpr int kShared = 8; // values and keys that every writer writes

// What writer w writes in round r: a header naming both, then bytes derived
// from both, of a length that varies, so a torn or mixed value shows.
std::string Payload(int writer, int round) {
    // For writer 1, round 2 the header is "w1r2:", the length 1 + (131 + 34) % 700 = 166, and the
    // first letter 'a' + (7 + 6) % 26 = 'n'. A payload is never empty, and its body is at most 700
    // bytes.
    std::string text = "w" + std::to_string(writer) + "r" + std::to_string(round) + ":";
    size_t length = 1 + size_t(writer * 131 + round * 17) % 700;
    for (size_t i = 0; i < length; ++i)
        text += char('a' + (size_t(writer) * 7 + size_t(round) * 3 + i) % 26);
    return text;
}

// Whether data is exactly some writer's payload of a round in the given
// class (round % kShared).
bool IsWholePayload(const std::string& data, int roundClass) {
    // The header only says which payload to rebuild; the comparison with the rebuilt one catches a
    // wrong tail or length. The empty string that Get returns on failure has no header, so it is
    // refused here. Round 10 belongs to class 2.
    int writer = -1, round = -1;
    if (sscanf(data.c_str(), "w%dr%d:", &writer, &round) != 2 || round % kShared != roundClass)
        return false;
    return data == Payload(writer, round);
}

// Stored as REG_BINARY without a terminating zero, so the size read back is exactly the payload's
// length.
LSTATUS Put(HKEY key, const std::string& name, const std::string& data) {
    return RegSetValueExA(key, name.c_str(), 0, REG_BINARY, (const BYTE*)data.data(),
                          DWORD(data.size()));
}

std::string Get(HKEY key, const std::string& name, LSTATUS* status = nullptr) {
    // Larger than any payload written here, so a value that doesn't fit is a failure in itself.
    // Failure gives an empty string, which equals no payload.
    char data[1024];
    DWORD size = sizeof data;
    LSTATUS result = RegQueryValueExA(key, name.c_str(), nullptr, nullptr, (BYTE*)data, &size);
    if (status)
        *status = result;
    return result == ERROR_SUCCESS ? std::string(data, size) : std::string();
}

// One writer's work under base: distinct values, shared values, shared keys
// made by everyone, and reads of its own earlier writes. "" or what failed.
std::string Hammer(const std::string& base, int writer, int rounds) {
    HKEY key = nullptr;
    // ERROR_SUCCESS is 0, so each of these conditions is true only on failure and keeps the code
    // for the message.
    if (LSTATUS status = RegCreateKeyExA(HKEY_CURRENT_USER, base.c_str(), 0, nullptr, 0,
                                         KEY_ALL_ACCESS, nullptr, &key, nullptr))
        return "create base: " + std::to_string(status);
    std::string failure;
    for (int round = 0; round < rounds && failure.empty(); ++round) {
        const std::string payload = Payload(writer, round);
        // Rounds 0, 8, 16 and so on share slot 0. Every writer goes through the slots in the same
        // order, which makes them collide on the same names.
        const std::string shared = std::to_string(round % kShared);
        if (LSTATUS status =
                Put(key, "w" + std::to_string(writer) + "_" + std::to_string(round), payload))
            failure = "own value: " + std::to_string(status);
        else if (LSTATUS status = Put(key, "shared_" + shared, payload))
            failure = "shared value: " + std::to_string(status);
        // Stays null when the key can't be created; closing null is merely refused with an error
        // code.
        HKEY common = nullptr;
        if (failure.empty()) {
            if (LSTATUS status = RegCreateKeyExA(key, ("Shared\\K" + shared).c_str(), 0, nullptr, 0,
                                                 KEY_SET_VALUE, nullptr, &common, nullptr))
                failure = "shared key: " + std::to_string(status);
            else if (LSTATUS status = Put(common, "w" + std::to_string(writer), payload))
                failure = "value in shared key: " + std::to_string(status);
            RegCloseKey(common);
        }
        // Rounds 15, 31, 47 read back rounds 7, 15, 23: a value written a while ago by this writer
        // alone, so it must be intact whatever the others do meanwhile.
        if (failure.empty() && round % 16 == 15) {
            int earlier = round / 2;
            if (Get(key, "w" + std::to_string(writer) + "_" + std::to_string(earlier)) !=
                Payload(writer, earlier))
                failure = "read back round " + std::to_string(earlier);
        }
    }
    RegCloseKey(key);
    return failure.empty() ? "" : "writer " + std::to_string(writer) + ": " + failure;
}

// Needs at least kShared rounds, or some shared slots would never have been written, and all
// writers finished. A failed ASSERT leaves only this helper, not the test that called it.
void ExpectEverythingWritten(const std::string& base, int writers, int rounds) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, base.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    // Counted instead of expected one by one, so that a large loss gives one message and not
    // hundreds.
    int lost = 0;
    for (int writer = 0; writer < writers; ++writer)
        for (int round = 0; round < rounds; ++round)
            if (Get(key, "w" + std::to_string(writer) + "_" + std::to_string(round)) !=
                Payload(writer, round))
                ++lost;
    EXPECT_EQ(lost, 0) << "values missing or wrong";
    for (int shared = 0; shared < kShared; ++shared) {
        SCOPED_TRACE("shared " + std::to_string(shared));
        // Which writer came last is open, so any whole payload of the right round class will do.
        EXPECT_TRUE(IsWholePayload(Get(key, "shared_" + std::to_string(shared)), shared));
        HKEY common = nullptr;
        ASSERT_EQ(RegOpenKeyExA(key, ("Shared\\K" + std::to_string(shared)).c_str(), 0, KEY_READ,
                                &common),
                  ERROR_SUCCESS);
        for (int writer = 0; writer < writers; ++writer)
            EXPECT_TRUE(IsWholePayload(Get(common, "w" + std::to_string(writer)), shared))
                << "writer " << writer;
        RegCloseKey(common);
    }
    DWORD values = 0, subkeys = 0;
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // Each writer's own values plus one per shared slot: 8 writers with 150 rounds give 1200 + 8 =
    // 1208. A duplicate or stray name would show here even if every expected value is right.
    EXPECT_EQ(values, DWORD(writers * rounds + kShared));
    EXPECT_EQ(subkeys, 1u) << "the shared keys were made once";
    RegCloseKey(key);
}

TEST(RegistryConcurrency, EightProcessesWritingAtOnceLoseNothing) {
    constexpr int kWriters = 8, kRounds = 150;
    const std::string base = "Software\\Stress\\Processes";
    // Forked before this process touches the registry, so each child opens
    // its own connection, all at about the same moment.
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer)
        children.push_back(ForkChild([&base, writer] {
            // An expectation that fails in a forked child is not counted by the parent, so the
            // child reports through stderr and its exit code.
            std::string failure = Hammer(base, writer, kRounds);
            if (!failure.empty())
                fprintf(stderr, "%s\n", failure.c_str());
            return failure.empty() ? 0 : 1;
        }));
    for (pid_t child : children)
        EXPECT_EQ(WaitExit(child, 110000), 0);
    ExpectEverythingWritten(base, kWriters, kRounds);
}

TEST(RegistryConcurrency, EightThreadsWritingAtOnceLoseNothing) {
    constexpr int kWriters = 8, kRounds = 100;
    const std::string base = "Software\\Stress\\Threads";
    // Sized before the threads start: each one assigns its own element and the vector never
    // reallocates, so no lock is needed. The strings are read only after the joins.
    std::vector<std::string> failures(kWriters);
    std::vector<std::thread> threads;
    for (int writer = 0; writer < kWriters; ++writer)
        threads.emplace_back(
            [&, writer] { failures[size_t(writer)] = Hammer(base, writer, kRounds); });
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& failure : failures)
        EXPECT_EQ(failure, "");
    ExpectEverythingWritten(base, kWriters, kRounds);
}

// The parent has a connection and a writing thread when it forks; each child
// must use a connection of its own, and must not hang on state the fork
// copied mid-call.
TEST(RegistryConcurrency, ForkedChildrenWorkWhileTheParentWrites) {
    HKEY key = nullptr, doomed = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Forks", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(
        RegCreateKeyExA(key, "doomed", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &doomed, nullptr),
        ERROR_SUCCESS);
    std::atomic<bool> stop{false};
    std::atomic<int> parentWrites{0};
    // From here to the join only EXPECTs are used. An ASSERT would return while the thread is
    // still joinable, and destroying it would end the whole test program.
    std::thread writer([&] {
        // The counter moves only on success and the names wrap at 50, so the parent keeps
        // rewriting a small set of values. They lie in Software\Forks itself, outside the key
        // whose values are counted at the end.
        while (!stop)
            if (Put(key, "parent_" + std::to_string(parentWrites % 50), Payload(99, 0)) ==
                ERROR_SUCCESS)
                ++parentWrites;
    });
    std::vector<pid_t> children;
    for (int child = 0; child < 4; ++child)
        children.push_back(ForkChild([&, child] {
            // The handles of the parent name the same keys here.
            if (child == 0 && RegDeleteKeyA(key, "doomed") != ERROR_SUCCESS)
                return 1;
            std::string failure = Hammer("Software\\Forks\\Child", child, 40);
            if (!failure.empty())
                fprintf(stderr, "%s\n", failure.c_str());
            return failure.empty() ? 0 : 1;
        }));
    for (size_t child = 0; child < children.size(); ++child)
        EXPECT_EQ(WaitExit(children[child], 60000), 0) << "child " << child;
    // Stopped only after all children have exited, so that the parent is still writing during
    // their whole run.
    stop = true;
    writer.join();
    EXPECT_GT(parentWrites.load(), 0);
    // The value "v" never existed; a handle that had missed child 0's deletion would answer
    // ERROR_FILE_NOT_FOUND instead.
    EXPECT_EQ(RegQueryValueExA(doomed, "v", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED)
        << "deleted by another process";
    ExpectEverythingWritten("Software\\Forks\\Child", 4, 40);
    RegCloseKey(doomed);
    RegCloseKey(key);
}

// Each child of a fresh root races to create and seed the database.
TEST(RegistryConcurrency, FreshRootOpenedByManyProcessesAtOnce) {
    constexpr int kChildren = 8;
    const std::string root = test_support::RootPath() + "-fresh";
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string ownRoot = getenv("PLATFORM_ROOT");
    const std::string go = root + "/go";
    // Set before the children are spawned, which take the root from their environment, and kept
    // until the count below has run there too.
    setenv("PLATFORM_ROOT", root.c_str(), 1);
    std::vector<pid_t> children;
    for (int i = 0; i < kChildren; ++i)
        children.push_back(test_support::Spawn("registry_child", {"open", go}));
    // The temporary stream creates the file and closes it in this statement. Children that are
    // already polling for it go on together.
    std::ofstream(go).put('!');
    for (pid_t child : children)
        EXPECT_EQ(WaitExit(child, 60000), 0);
    test_support::RunResult count = test_support::Run("registry_child", {"count"});
    setenv("PLATFORM_ROOT", ownRoot.c_str(), 1);
    // Each child made one subkey named after its process id, hence race=8. Two values under
    // Drivers32 mean that eight racing seeders left one complete seed.
    EXPECT_NE(count.out.find("drivers32=2 race=8 mixer1=0"), std::string::npos) << count.out;
    std::error_code ignored;
    if (size_t objects = count.out.find("objects="); objects != std::string::npos) {
        // Skips the 8 characters of "objects=" and takes the rest of that line.
        std::string folder = count.out.substr(objects + 8);
        std::filesystem::remove_all(folder.substr(0, folder.find('\n')), ignored);
    }
    std::filesystem::remove_all(root, ignored);
}

// A seeded value that was deleted stays deleted for every later process.
TEST(RegistryConcurrency, SeedIsWrittenOnlyIntoAFreshDatabase) {
    HKEY drivers = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                            "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32", 0,
                            KEY_SET_VALUE, &drivers),
              ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueA(drivers, "mixer1"), ERROR_SUCCESS);
    test_support::RunResult count = test_support::Run("registry_child", {"count"});
    // Nothing creates Software\Race in this root, so the child prints its failure count DWORD(-1),
    // 4294967295. One seeded value is left of two.
    EXPECT_NE(count.out.find("drivers32=1 race=" + std::to_string(DWORD(-1)) +
                             " mixer1=" + std::to_string(ERROR_FILE_NOT_FOUND)),
              std::string::npos)
        << count.out;
    // Put back for later tests in the same root; 11 is the ten characters of "wdmaud.drv" and the
    // terminating zero.
    EXPECT_EQ(RegSetValueExA(drivers, "mixer1", 0, REG_SZ, (const BYTE*)"wdmaud.drv", 11),
              ERROR_SUCCESS);
    RegCloseKey(drivers);
}

} // namespace
