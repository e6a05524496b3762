// Rights: what each right asked at open allows, the read-only machine hive,
// and a database that cannot be opened.
#include "registry_fixture.h"
#include "support/process.h"
#include "support/test_root.h"

#include <platform/config.h>
#include <platform/kernel.h>
#include <platform/registry.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

namespace {

// The operations whose rights are checked, each on a handle to a key that
// has a value "v" and a subkey "sub".
enum Op { Query, EnumValues, Info, EnumKeys, Set, DeleteValue, CreateNew, OpenExisting, Empty };

const char* OpName(Op op) {
    // Indexed by Op, so the names must keep the order of the enumerators.
    static const char* const names[] = {
        "query",        "enum values", "query info",      "enum keys",         "set",
        "delete value", "create new",  "create existing", "delete tree (null)"};
    return names[op];
}

// Makes one call for the operation and hands its status back unchanged. The reading calls ask for
// sizes or names, not for the value's data. Set, DeleteValue, CreateNew and Empty can change the
// key, so the caller must restore it before the next operation.
LSTATUS Perform(Op op, HKEY key) {
    DWORD one = 1, size = 4;
    char name[16];
    DWORD nameSize = sizeof name;
    HKEY child = nullptr;
    // Comes back unchanged only for a value that is none of the enumerators.
    LSTATUS status = ERROR_CALL_NOT_IMPLEMENTED;
    switch (op) {
    case Query:
        return RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, &size);
    case EnumValues:
        return RegEnumValueA(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
    case Info:
        return RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr);
    case EnumKeys:
        return RegEnumKeyExA(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
    case Set:
        return RegSetValueExA(key, "v", 0, REG_DWORD, (BYTE*)&one, 4);
    case DeleteValue:
        return RegDeleteValueA(key, "v");
    case CreateNew:
    case OpenExisting:
        // The child is asked for with KEY_READ in both cases, so a different answer comes from the
        // rights of the parent handle and from whether the subkey exists.
        status = RegCreateKeyExA(key, op == CreateNew ? "new" : "sub", 0, nullptr, 0, KEY_READ,
                                 nullptr, &child, nullptr);
        // Stays null when the call failed, so there is nothing to close.
        if (child)
            RegCloseKey(child);
        return status;
    case Empty:
        // A null subkey means the contents of the key itself: its values and subkeys go, the key
        // stays.
        return RegDeleteTreeA(key, nullptr);
    }
    return status;
}

class RegistryRights : public testing::Test {
protected:
    void SetUp() override {
        path_ = registry_test::TestKeyPath();
        Reset();
    }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str()); }

    // Puts the key back as every operation expects it.
    void Reset() {
        // Starts from nothing, because an earlier operation may have removed "v" or added "new".
        // The status is ignored, since the key need not exist yet.
        RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
        HKEY key = nullptr, sub = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        DWORD one = 1;
        ASSERT_EQ(RegSetValueExA(key, "v", 0, REG_DWORD, (BYTE*)&one, 4), ERROR_SUCCESS);
        ASSERT_EQ(RegCreateKeyExA(key, "sub", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr),
                  ERROR_SUCCESS);
        // Both handles have full or read rights of their own; closing them leaves the test with
        // just the handle it opens for its row.
        RegCloseKey(sub);
        RegCloseKey(key);
    }

    std::string path_;
};

TEST_F(RegistryRights, EachOperationNeedsItsRight) {
    constexpr LSTATUS kOk = ERROR_SUCCESS, kNo = ERROR_ACCESS_DENIED;
    // One row opens the key with one set of rights and lists the answer of each operation.
    // Creating over an existing subkey succeeds in every row, even with no rights, because it only
    // opens. Emptying the key succeeds only with full rights. Query info goes with
    // KEY_QUERY_VALUE, not with the right to enumerate subkeys.
    struct Row {
        const char* label;
        REGSAM sam;
        // A new Op needs a new column in every row: a missing entry would be zero, which is
        // ERROR_SUCCESS.
        LSTATUS expected[9]; // in the order of Op
    } rows[] = {
        //                         query enumv info enumk set  delv  new  exist empty
        {"KEY_READ", KEY_READ, {kOk, kOk, kOk, kOk, kNo, kNo, kNo, kOk, kNo}},
        {"GENERIC_READ", GENERIC_READ, {kOk, kOk, kOk, kOk, kNo, kNo, kNo, kOk, kNo}},
        {"KEY_QUERY_VALUE", KEY_QUERY_VALUE, {kOk, kOk, kOk, kNo, kNo, kNo, kNo, kOk, kNo}},
        {"KEY_ENUMERATE_SUB_KEYS",
         KEY_ENUMERATE_SUB_KEYS,
         {kNo, kNo, kNo, kOk, kNo, kNo, kNo, kOk, kNo}},
        {"KEY_SET_VALUE", KEY_SET_VALUE, {kNo, kNo, kNo, kNo, kOk, kOk, kNo, kOk, kNo}},
        {"KEY_CREATE_SUB_KEY", KEY_CREATE_SUB_KEY, {kNo, kNo, kNo, kNo, kNo, kNo, kOk, kOk, kNo}},
        {"KEY_WRITE", KEY_WRITE, {kNo, kNo, kNo, kNo, kOk, kOk, kOk, kOk, kNo}},
        {"nothing", 0, {kNo, kNo, kNo, kNo, kNo, kNo, kNo, kOk, kNo}},
        {"KEY_ALL_ACCESS", KEY_ALL_ACCESS, {kOk, kOk, kOk, kOk, kOk, kOk, kOk, kOk, kOk}},
        {"MAXIMUM_ALLOWED", MAXIMUM_ALLOWED, {kOk, kOk, kOk, kOk, kOk, kOk, kOk, kOk, kOk}},
    };
    for (const Row& row : rows) {
        // Counts through the enumerators as numbers 0 to 8, which also index expected, so Op must
        // stay without gaps and Empty must stay last.
        for (int op = Query; op <= Empty; ++op) {
            SCOPED_TRACE(std::string(row.label) + ": " + OpName(Op(op)));
            // Runs before each operation and not once per row; otherwise DeleteValue would leave
            // nothing for a later one to find.
            Reset();
            HKEY key = nullptr;
            // The open succeeds for every row, even with no rights asked. The refusal has to come
            // from the operation.
            ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, row.sam, &key),
                      ERROR_SUCCESS);
            EXPECT_EQ(Perform(Op(op), key), row.expected[op]);
            RegCloseKey(key);
        }
    }
}

// Flips registry.hklm_readonly for the length of a test.
class RegistryReadOnlyMachine : public testing::Test {
protected:
    // The key, its value and its subkey must be made before the setting is switched on, as each of
    // these steps is a write to the machine hive.
    void SetUp() override {
        HKEY key = nullptr, sub = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ReadOnlyTest", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        DWORD one = 1;
        ASSERT_EQ(RegSetValueExA(key, "v", 0, REG_DWORD, (BYTE*)&one, 4), ERROR_SUCCESS);
        ASSERT_EQ(RegCreateKeyExA(key, "sub", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(sub);
        writable_ = key; // opened while writes were allowed
        ASSERT_TRUE(platform::config::Set("registry.hklm_readonly", "1"));
    }
    void TearDown() override {
        // Switched off first, since deleting the tree below would otherwise be refused and the key
        // would stay for the next test.
        platform::config::Set("registry.hklm_readonly", "0");
        RegCloseKey(writable_);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ReadOnlyTest");
    }

    HKEY writable_ = nullptr;
};

TEST_F(RegistryReadOnlyMachine, OpeningForAnyWriteRightIsDenied) {
    // A named write right is refused at the open itself. MAXIMUM_ALLOWED names none and so
    // succeeds, with the write refused later. HKEY_CLASSES_ROOT follows the same setting as the
    // machine hive, and HKEY_CURRENT_USER is untouched by it. A null path means the root key.
    struct Case {
        HKEY root;
        const char* path;
        REGSAM sam;
        LSTATUS expected;
    } cases[] = {
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\ReadOnlyTest", KEY_READ, ERROR_SUCCESS},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\ReadOnlyTest", KEY_SET_VALUE, ERROR_ACCESS_DENIED},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\ReadOnlyTest", KEY_CREATE_SUB_KEY, ERROR_ACCESS_DENIED},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\ReadOnlyTest", KEY_CREATE_LINK, ERROR_ACCESS_DENIED},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\ReadOnlyTest", DELETE, ERROR_ACCESS_DENIED},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\ReadOnlyTest", KEY_WRITE, ERROR_ACCESS_DENIED},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\ReadOnlyTest", KEY_ALL_ACCESS, ERROR_ACCESS_DENIED},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\ReadOnlyTest", GENERIC_WRITE, ERROR_ACCESS_DENIED},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\ReadOnlyTest", MAXIMUM_ALLOWED, ERROR_SUCCESS},
        {HKEY_LOCAL_MACHINE, nullptr, KEY_WRITE, ERROR_ACCESS_DENIED},
        {HKEY_CLASSES_ROOT, nullptr, KEY_READ, ERROR_SUCCESS},
        {HKEY_CLASSES_ROOT, nullptr, KEY_SET_VALUE, ERROR_ACCESS_DENIED},
        {HKEY_CURRENT_USER, "Software", KEY_ALL_ACCESS, ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        // A null path cannot be added to a string, so it gets a label of its own.
        SCOPED_TRACE(std::string(c.path ? c.path : "(root)") + " sam " + std::to_string(c.sam));
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(c.root, c.path, 0, c.sam, &key), c.expected);
        if (key) {
            // Whatever was granted, a write through it is refused.
            DWORD one = 1;
            // The user hive stays writable, so the write would succeed there and leave a value "v"
            // in Software.
            if (c.root != HKEY_CURRENT_USER) {
                EXPECT_EQ(RegSetValueExA(key, "v", 0, REG_DWORD, (BYTE*)&one, 4),
                          ERROR_ACCESS_DENIED);
            }
            RegCloseKey(key);
        }
        // The handle was closed above; without the reset, a create that fails and leaves key alone
        // would lead to a second close.
        key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(c.root, c.path, 0, nullptr, 0, c.sam, nullptr, &key, nullptr),
                  c.expected)
            << "creating an existing key is opening it";
        if (key)
            RegCloseKey(key);
    }
}

TEST_F(RegistryReadOnlyMachine, EveryWriteThroughAnOpenHandleIsDenied) {
    // The key does not exist under either root, so the call would have to create it. KEY_READ
    // alone would be granted for an existing key, as the test above shows.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT}) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(root, "NewKey", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
                  ERROR_ACCESS_DENIED)
            << "creating a key is a write, whatever the rights asked";
    }
    DWORD one = 1;
    HKEY child = nullptr;
    // Apart from the last, the calls use writable_, which was opened with full rights before the
    // setting changed. A refusal therefore comes from the setting and not from the handle. The
    // last one starts at the predefined root. The lambdas refer to one and child, which must
    // outlive the loop.
    std::pair<const char*, std::function<LSTATUS()>> writes[] = {
        {"set", [&] { return RegSetValueExA(writable_, "v", 0, REG_DWORD, (BYTE*)&one, 4); }},
        {"set new", [&] { return RegSetValueExA(writable_, "w", 0, REG_DWORD, (BYTE*)&one, 4); }},
        {"delete value", [&] { return RegDeleteValueA(writable_, "v"); }},
        {"delete key", [&] { return RegDeleteKeyA(writable_, "sub"); }},
        {"delete tree", [&] { return RegDeleteTreeA(writable_, "sub"); }},
        {"empty tree", [&] { return RegDeleteTreeA(writable_, nullptr); }},
        {"create",
         [&] {
             return RegCreateKeyExA(writable_, "new", 0, nullptr, 0, KEY_READ, nullptr, &child,
                                    nullptr);
         }},
        {"delete key through the root",
         [&] { return RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ReadOnlyTest\\sub"); }},
    };
    for (auto& [what, write] : writes) {
        SCOPED_TRACE(what);
        EXPECT_EQ(write(), ERROR_ACCESS_DENIED);
    }
    DWORD size = 0;
    // Finding "v" and "sub" again shows that the refused deletions had not removed anything before
    // they failed.
    EXPECT_EQ(RegQueryValueExA(writable_, "v", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS)
        << "reads go on, and nothing was changed";
    EXPECT_EQ(RegOpenKeyExA(writable_, "sub", 0, KEY_READ, &child), ERROR_SUCCESS);
    RegCloseKey(child);

    // The setting is read at every call: turned off, the same handle writes again.
    ASSERT_TRUE(platform::config::Set("registry.hklm_readonly", "0"));
    // The handle has kept its rights through the refusals, so it need not be opened again.
    EXPECT_EQ(RegSetValueExA(writable_, "v", 0, REG_DWORD, (BYTE*)&one, 4), ERROR_SUCCESS);
}

// A root whose registry.db cannot serve; the child process reports what the
// calls answered.
struct BrokenDatabase {
    const char* label;
    // Puts the unusable thing at the given path; the folder around it already exists.
    std::function<void(const std::string& file)> make;
    // Not owned: it points into a string of the test, which must live as long as the list of
    // cases.
    const char* expected;
};

TEST(RegistryBroken, UnusableDatabaseFailsCallsWithACode) {
    // These texts repeat the form of the child's output, one code for opening and one for
    // creating, so a change of that form must be made in both places.
    const std::string unopenable = "open=" + std::to_string(ERROR_REGISTRY_IO_FAILED) +
                                   " create=" + std::to_string(ERROR_REGISTRY_IO_FAILED);
    const std::string corrupt = "open=" + std::to_string(ERROR_REGISTRY_CORRUPT) +
                                " create=" + std::to_string(ERROR_REGISTRY_CORRUPT);
    const std::string denied = "open=" + std::to_string(ERROR_ACCESS_DENIED) +
                               " create=" + std::to_string(ERROR_ACCESS_DENIED);
    std::vector<BrokenDatabase> cases = {
        {"a directory", [](const std::string& file) { mkdir(file.c_str(), 0700); },
         unopenable.c_str()},
        {"not a database",
         [](const std::string& file) {
             // The file can be read and written by its owner, so the failure must come from its
             // contents and not from its mode.
             std::ofstream(file) << std::string(8192, 'x');
             chmod(file.c_str(), 0600);
         },
         corrupt.c_str()},
    };
    if (geteuid() != 0) // root reads any file whatever its mode
        cases.push_back({"unreadable",
                         [](const std::string& file) {
                             std::ofstream(file) << "";
                             chmod(file.c_str(), 0);
                         },
                         denied.c_str()});
    // PLATFORM_ROOT must be set, because a string cannot be made from a null pointer. The value is
    // copied since setenv below replaces the variable.
    const std::string ownRoot = getenv("PLATFORM_ROOT");
    for (const BrokenDatabase& c : cases) {
        SCOPED_TRACE(c.label);
        std::string root = test_support::RootPath() + "-broken";
        // Each case needs a fresh folder, and mkdir fails on an existing one, so the removal at
        // the end of the loop makes room for the next case.
        ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
        c.make(root + "/registry.db");
        // The child inherits this root when it starts. The variable is set back right after the
        // run, so later code in this process finds its own root again.
        setenv("PLATFORM_ROOT", root.c_str(), 1);
        test_support::RunResult result =
            test_support::Run(test_support::TestDirectory() + "/registry_child", {"probe"});
        setenv("PLATFORM_ROOT", ownRoot.c_str(), 1);
        // The child must end normally even though its registry calls fail; their codes are looked
        // for in its output.
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find(c.expected), std::string::npos) << result.out;
        size_t objects = result.out.find("objects=");
        std::error_code ignored;
        if (objects != std::string::npos) {
            // 8 is the length of "objects=". The folder's name runs to the end of that line:
            // "objects=/tmp/a" and a newline give "/tmp/a". With no newline the rest of the output
            // is taken.
            std::string folder = result.out.substr(objects + 8);
            std::filesystem::remove_all(folder.substr(0, folder.find('\n')), ignored);
        }
        chmod((root + "/registry.db").c_str(), 0700);
        // The form with an error code does not throw, so a failed cleanup does not fail the test
        // by itself.
        std::filesystem::remove_all(root, ignored);
    }
}

} // namespace
