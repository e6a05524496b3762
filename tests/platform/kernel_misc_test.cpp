/*
 * Tests the smaller kernel services against the root the test process runs under: the privacy of
 * its folders, the version reported, ticks, text conversion, the debug log, the Windows directory
 * and the interlocked counters. Questions that depend on another root go to the kernel_probe
 * child, which inherits the root variable; the tests point that variable elsewhere just for the
 * run and put it back before they go on. The conversion tests are tables in which a nonzero error
 * marks a row that must fail, and successful rows are run once to measure and again to convert.
 */
#include "support/process.h"
#include "support/test_root.h"

#include <platform/config.h>
#include <platform/win32.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Root, IsPrivateAndKeepsEveryObjectApart) {
    const platform::Root& root = platform::TheRoot();
    ASSERT_TRUE(root.ok) << root.error;
    EXPECT_EQ(root.path, test_support::RootPath());
    for (const std::string& folder : {root.path, root.objects}) {
        struct stat st {};
        ASSERT_EQ(stat(folder.c_str(), &st), 0);
        // The mask drops the file type bits, leaving owner, group and others; 0700 gives the last
        // two nothing.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    // A folder open to others is refused rather than used.
    std::string openFolder = root.path + "/open";
    mkdir(openFolder.c_str(), 0755);
    // mkdir's mode is reduced by the umask, so under 077 the folder would come out as 0700 and be
    // acceptable; chmod sets the open mode regardless.
    chmod(openFolder.c_str(), 0755);
    // The result is a reason as text, and an empty one means the folder was accepted.
    EXPECT_NE(platform::EnsurePrivateDirectory(openFolder), "");

    // A process of another root does not see this root's events.
    HANDLE mine = CreateEventA(nullptr, FALSE, FALSE, "PerRoot");
    std::string other = root.path + "/other-root";
    // Only the child is meant to see this value, and it gets it through the inherited environment.
    setenv(platform::kRootVariable, other.c_str(), 1);
    test_support::RunResult elsewhere =
        test_support::Run("kernel_probe", {"event-exists", "PerRoot"});
    setenv(platform::kRootVariable, root.path.c_str(), 1);
    // The probe exits with 1 only when the open fails with ERROR_FILE_NOT_FOUND and with 2 for
    // other failures, so a broken probe can't pass for a missing event.
    EXPECT_EQ(elsewhere.exitCode, 1) << elsewhere.err;
    test_support::RunResult here = test_support::Run("kernel_probe", {"event-exists", "PerRoot"});
    EXPECT_EQ(here.exitCode, 0) << here.err;
    // The handle stays open across both probes, so the event still exists when the second one
    // looks for it.
    CloseHandle(mine);
}

// A root whose parent another user may write to could be renamed away and
// replaced by a folder of theirs under our running programs: such a root is
// refused with the reason, unless the parent is sticky (as /tmp is).
TEST(Root, AParentThatAnotherUserCouldWriteIsRefused) {
    struct ParentCase {
        const char* label;
        mode_t mode;
        uid_t owner;         // 0 keeps ours
        const char* refusal; // null: accepted
    };
    std::vector<ParentCase> cases = {
        {"private", 0700, 0, nullptr},
        {"open to everyone", 0777, 0, "writable by other users, who could replace the root"},
        {"open to the group", 0770, 0, "writable by other users, who could replace the root"},
        {"sticky and open, as /tmp", 01777, 0, nullptr},
    };
    if (geteuid() == 0) { // only root can hand a folder to another user
        cases.push_back({"another user's", 0755, 4242, "belongs to another user"});
        cases.push_back({"another user's, sticky", 01777, 4242, "belongs to another user"});
    }
    const std::string ownRoot = test_support::RootPath();
    for (const ParentCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The distance from the first element is the row's index, which gives each case a parent
        // of its own: parent-0, parent-1 and so on.
        std::string parent = ownRoot + "/parent-" + std::to_string(&c - cases.data());
        ASSERT_EQ(mkdir(parent.c_str(), 0700), 0);
        // Set apart from mkdir, whose mode the umask would trim: with 022, a requested 0777 would
        // become 0755 and the case would test nothing.
        ASSERT_EQ(chmod(parent.c_str(), c.mode), 0);
        if (c.owner) {
            ASSERT_EQ(chown(parent.c_str(), c.owner, c.owner), 0);
        }
        std::string root = parent + "/root"; // made by the probe, ours and private
        setenv(platform::kRootVariable, root.c_str(), 1);
        test_support::RunResult result = test_support::Run("kernel_probe", {"objects"});
        // Restored before the result is judged, so the early continue below can't leave the
        // variable pointing at this case's root.
        setenv(platform::kRootVariable, ownRoot.c_str(), 1);
        if (!c.refusal) {
            EXPECT_EQ(result.exitCode, 0) << result.err;
            std::error_code ignored;
            // The probe prints the folder and a newline; only the text before the newline is the
            // path. Cleaning up is best effort, so an error in it doesn't fail the case.
            std::string objects = result.out.substr(0, result.out.find('\n'));
            if (!objects.empty())
                std::filesystem::remove_all(objects, ignored);
            continue;
        }
        EXPECT_EQ(result.exitCode, 1);
        // The message must name both the root and the parent that spoils it, because the fault
        // lies in a folder other than the one configured.
        EXPECT_NE(result.err.find("platform: unusable: the platform root " + root +
                                  " is not safe: " + parent + ": " + c.refusal),
                  std::string::npos)
            << result.err;
    }
}

TEST(Version, DefaultsToAnNtSystemOfVersionSixAndCanPoseAsOthers) {
    OSVERSIONINFOEXA ex{};
    // The size field tells the call which of the two structures it was handed, so it must be set
    // before the cast pointer is passed.
    ex.dwOSVersionInfoSize = sizeof ex;
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex)));
    EXPECT_EQ(ex.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_GE(ex.dwMajorVersion, 6u);

    // The settings take effect on the next call, although this process has already asked for the
    // version once.
    ASSERT_TRUE(platform::config::Set("version.major", "5"));
    ASSERT_TRUE(platform::config::Set("version.minor", "1"));
    ASSERT_TRUE(platform::config::Set("version.build", "2600"));
    ASSERT_TRUE(platform::config::Set("version.sp_major", "3"));
    ASSERT_TRUE(platform::config::Set("version.csd", "Service Pack 3"));
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex)));
    EXPECT_EQ(ex.dwMajorVersion, 5u);
    EXPECT_EQ(ex.dwMinorVersion, 1u);
    EXPECT_EQ(ex.dwBuildNumber, 2600u);
    EXPECT_EQ(ex.wServicePackMajor, 3);
    EXPECT_STREQ(ex.szCSDVersion, "Service Pack 3");

    ASSERT_TRUE(platform::config::Set("version.platform", "windows"));
    ASSERT_TRUE(platform::config::Set("version.major", "4"));
    ASSERT_TRUE(platform::config::Set("version.minor", "10"));
    ASSERT_TRUE(platform::config::Set("version.build", "2222"));
    EXPECT_FALSE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex)))
        << "the 95 family knows only the basic structure";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    OSVERSIONINFOA basic{};
    basic.dwOSVersionInfoSize = sizeof basic;
    ASSERT_TRUE(GetVersionExA(&basic));
    EXPECT_EQ(basic.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
    // In this family the build number also carries the version: 4 in the top byte, 10 (0x0A) in
    // the next and 2222 (0x08AE) in the low word. The check below masks off the upper half to get
    // the build back.
    EXPECT_EQ(basic.dwBuildNumber, 0x040A08AEu);
    EXPECT_EQ(basic.dwBuildNumber & 0xFFFF, 2222u);

    // Twelve bytes match neither structure, so the size is refused even though the basic structure
    // was accepted just before.
    basic.dwOSVersionInfoSize = 12;
    EXPECT_FALSE(GetVersionExA(&basic));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

TEST(Time, TheTickCountAdvancesInMilliseconds) {
    DWORD start = GetTickCount();
    Sleep(30);
    // Unsigned subtraction gives the right distance even if the counter wraps to 0 between the two
    // readings.
    DWORD elapsed = GetTickCount() - start;
    // One millisecond less than the sleep is tolerated.
    EXPECT_GE(elapsed, 29u);
}

struct ToWide {
    const char* what;
    UINT codePage;
    DWORD flags;
    std::string text;
    // -1 means the text runs up to its terminator, which is then converted and counted as well:
    // "ab" gives 3.
    int length; // cbMultiByte
    std::u16string expected;
    DWORD error; // when the call fails
};

TEST(CodePages, MultiByteToWideChar) {
    // CP_ACP and CP_OEMCP are expected to behave as UTF-8, as their rows show. The explicit length
    // 3 keeps the terminator in the expected string, which would otherwise end before it. "a\xFF"
    // and "b" are separate literals because the hex escape would take the b as another digit.
    const ToWide cases[] = {
        {"ascii", CP_UTF8, 0, "abc", 3, u"abc", 0},
        {"terminator counted", CP_ACP, 0, "ab", -1, std::u16string(u"ab\0", 3), 0},
        {"two and three bytes", CP_OEMCP, 0, "\xC3\xA9\xE2\x82\xAC", 5, u"\u00E9\u20AC", 0},
        {"surrogate pair", CP_UTF8, 0, "\xF0\x9F\x8E\xB5", 4, u"\U0001F3B5", 0},
        {"ill-formed replaced", CP_UTF8, 0,
         "a\xFF"
         "b",
         3, u"a\uFFFDb", 0},
        {"truncated sequence replaced", CP_UTF8, 0, "\xE2\x82", 2, u"\uFFFD", 0},
        {"ill-formed refused", CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, u"",
         ERROR_NO_UNICODE_TRANSLATION},
        {"encoded surrogate refused", CP_UTF8, MB_ERR_INVALID_CHARS, "\xED\xA0\x80", 3, u"",
         ERROR_NO_UNICODE_TRANSLATION},
        {"unknown code page", 1252, 0, "a", 1, u"", ERROR_INVALID_PARAMETER},
        {"flags UTF-8 does not take", CP_UTF8, MB_PRECOMPOSED, "a", 1, u"", ERROR_INVALID_FLAGS},
        {"zero length", CP_UTF8, 0, "a", 0, u"", ERROR_INVALID_PARAMETER},
    };
    for (const ToWide& c : cases) {
        SCOPED_TRACE(c.what);
        // With no buffer and size 0 the call only measures; a bad row must already fail here, so
        // its conversion is never tried.
        int needed = MultiByteToWideChar(c.codePage, c.flags, c.text.c_str(), c.length, nullptr, 0);
        if (c.error) {
            EXPECT_EQ(needed, 0);
            EXPECT_EQ(GetLastError(), c.error);
            continue;
        }
        ASSERT_EQ(needed, int(c.expected.size()));
        // Exactly as large as measured, with no spare room, and filled with a character that no
        // row expects.
        std::u16string out(size_t(needed), u'?');
        EXPECT_EQ(
            MultiByteToWideChar(c.codePage, c.flags, c.text.c_str(), c.length, out.data(), needed),
            needed);
        EXPECT_EQ(out, c.expected);
        // For a result of one unit, needed - 1 would be 0, which asks for the size again instead
        // of offering a buffer that is too short.
        if (needed > 1) {
            EXPECT_EQ(MultiByteToWideChar(c.codePage, c.flags, c.text.c_str(), c.length, out.data(),
                                          needed - 1),
                      0);
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
        }
    }
}

TEST(CodePages, WideCharToMultiByte) {
    struct Case {
        const char* what;
        UINT codePage;
        DWORD flags;
        std::u16string text;
        int length;
        std::string expected;
        DWORD error;
    } cases[] = {
        {"ascii", CP_UTF8, 0, u"abc", 3, "abc", 0},
        {"terminator counted", CP_ACP, 0, u"\u00E9", -1, std::string("\xC3\xA9\0", 3), 0},
        {"surrogate pair", CP_UTF8, 0, u"\U0001F3B5", 2, "\xF0\x9F\x8E\xB5", 0},
        {"lone surrogate replaced", CP_UTF8, 0, std::u16string(1, char16_t(0xD800)), 1,
         "\xEF\xBF\xBD", 0},
        {"lone surrogate refused", CP_UTF8, WC_ERR_INVALID_CHARS,
         std::u16string(1, char16_t(0xDC00)), 1, "", ERROR_NO_UNICODE_TRANSLATION},
        {"unknown code page", 437, 0, u"a", 1, "", ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int needed = WideCharToMultiByte(c.codePage, c.flags, c.text.c_str(), c.length, nullptr, 0,
                                         nullptr, nullptr);
        if (c.error) {
            EXPECT_EQ(needed, 0);
            EXPECT_EQ(GetLastError(), c.error);
            continue;
        }
        ASSERT_EQ(needed, int(c.expected.size()));
        std::string out(size_t(needed), '?');
        EXPECT_EQ(WideCharToMultiByte(c.codePage, c.flags, c.text.c_str(), c.length, out.data(),
                                      needed, nullptr, nullptr),
                  needed);
        EXPECT_EQ(out, c.expected);
        // No guard for short results is needed here: the shortest successful row takes 3 bytes, so
        // the size passed is at least 2.
        EXPECT_EQ(WideCharToMultiByte(c.codePage, c.flags, c.text.c_str(), c.length, out.data(),
                                      needed - 1, nullptr, nullptr),
                  0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    }
    // Preset to FALSE, so the TRUE expected at the end must have been written by the CP_ACP call.
    BOOL used = FALSE;
    char out[4];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, out, 4, nullptr, &used), 0)
        << "UTF-8 takes no default character";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    std::u16string lone(1, char16_t(0xD800));
    // CP_ACP accepts a default character that CP_UTF8 refuses, though both produce UTF-8. The lone
    // surrogate becomes '#' instead of the three-byte replacement character.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, lone.c_str(), 1, out, 4, "#", &used), 1);
    EXPECT_EQ(out[0], '#');
    EXPECT_TRUE(used);
}

TEST(DebugOutput, GoesToTheRootsLogInOrder) {
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i)
        writers.emplace_back([] {
            for (int j = 0; j < 100; ++j)
                OutputDebugStringA("0123456789\n");
        });
    for (auto& writer : writers)
        writer.join();
    // A null string must add nothing; the size check below would notice even one extra byte.
    OutputDebugStringA(nullptr);
    std::string log = test_support::ReadDebugLog();
    // Four threads write 100 lines each, and a line is 11 bytes with its newline: 4400 in all.
    EXPECT_EQ(log.size(), 400u * 11u);
    // The threads write the same line, so their order can't be told apart; what shows is a line
    // broken up by another, which would shift the text at some multiple of 11.
    for (size_t at = 0; at < log.size(); at += 11)
        ASSERT_EQ(log.compare(at, 11, "0123456789\n"), 0) << "torn at " << at;
}

TEST(Folders, TheWindowsDirectoryIsAPrivateFolderOfTheRoot) {
    std::string expected = test_support::RootPath() + "/windows";
    char small[4];
    // A buffer that is too small yields the size to provide, terminator included, while success
    // yields the length without it. A caller can therefore tell the two apart by comparing the
    // result with its buffer size.
    EXPECT_EQ(GetWindowsDirectoryA(small, sizeof small), UINT(expected.size() + 1));
    char path[MAX_PATH];
    EXPECT_EQ(GetWindowsDirectoryA(path, sizeof path), UINT(expected.size()));
    EXPECT_EQ(path, expected);
    struct stat st {};
    ASSERT_EQ(stat(path, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Interlocked, CountsWithoutLosingSteps) {
    // Each pass adds 1 twice and takes 1 away, a net 1, so 4 threads of 10000 passes end at 40000.
    // With plain additions, steps of different threads could overwrite each other.
    LONG counter = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < 10000; ++j) {
                InterlockedIncrement(&counter);
                InterlockedIncrement(&counter);
                InterlockedDecrement(&counter);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 40000);
    EXPECT_EQ(InterlockedExchange(&counter, 5), 40000);
    // Both calls return the value found. The first compares 5 with 4 and leaves it alone; the
    // second finds the 5 it expects and stores 9.
    EXPECT_EQ(InterlockedCompareExchange(&counter, 9, 4), 5);
    EXPECT_EQ(InterlockedCompareExchange(&counter, 9, 5), 5);
    EXPECT_EQ(counter, 9);
}

} // namespace
