// Keys: create and open, paths, enumeration order, deletion, handles of
// deleted keys, bad handles, HKEY_CLASSES_ROOT, volatile keys, the file.
#include "registry_fixture.h"

#include <platform/registry.h>
#include <platform/root.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Checks the key functions of the registry against the results callers of the Windows API expect,
// mostly by exact status code. Each fixture test starts with an empty key of its own in key_,
// builds a small tree below it with Create and Open, and looks at the outcome through Subkeys,
// ValueCount or a second handle. What a test makes below key_ goes away in TearDown, while
// anything made elsewhere, as under HKEY_CLASSES_ROOT, it must delete itself. The last test needs
// no key and looks at the database files on disk.
class RegistryKeys : public registry_test::RegistryTestKey {
protected:
    // Returns the status for the caller to judge. With out the caller owns the handle, or gets
    // null on failure; without it the handle is closed here, so a test can create a key just for
    // its effect.
    LSTATUS Create(HKEY parent, const char* path, HKEY* out = nullptr, DWORD* disposition = nullptr,
                   DWORD options = 0) {
        HKEY key = nullptr;
        LSTATUS status = RegCreateKeyExA(parent, path, 0, nullptr, options, KEY_ALL_ACCESS, nullptr,
                                         &key, disposition);
        if (out)
            *out = key;
        else if (key)
            RegCloseKey(key);
        return status;
    }

    // Follows the same ownership rule as Create, but never makes a key, which lets tests use it to
    // ask whether a path exists.
    LSTATUS Open(HKEY parent, const char* path, HKEY* out = nullptr) {
        HKEY key = nullptr;
        LSTATUS status = RegOpenKeyExA(parent, path, 0, KEY_ALL_ACCESS, &key);
        if (out)
            *out = key;
        else if (key)
            RegCloseKey(key);
        return status;
    }

    static std::vector<std::string> Subkeys(HKEY key) {
        std::vector<std::string> names;
        // The index has no upper bound: the first status other than success ends the list. If that
        // is not ERROR_NO_MORE_ITEMS the test fails, so a broken enumeration can't pass for a
        // short one.
        for (DWORD index = 0;; ++index) {
            char name[REG_MAX_KEY_NAME_LENGTH + 1];
            // Set anew in each round, because the call replaces the buffer size with the length of
            // the name, without its zero.
            DWORD size = sizeof name;
            LSTATUS status =
                RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
            if (status != ERROR_SUCCESS) {
                EXPECT_EQ(status, ERROR_NO_MORE_ITEMS);
                return names;
            }
            names.emplace_back(name, size);
        }
    }

    static DWORD ValueCount(HKEY key) {
        // Stays 0 if the query fails, so a caller should know by other means that the key is
        // usable.
        DWORD values = 0;
        RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                         nullptr, nullptr, nullptr, nullptr);
        return values;
    }
};

TEST_F(RegistryKeys, CreateMakesIntermediateKeysAndReportsDisposition) {
    DWORD disposition = 0;
    ASSERT_EQ(Create(key_, "a\\b\\c", nullptr, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
    EXPECT_EQ(Open(key_, "a\\b"), ERROR_SUCCESS);
    ASSERT_EQ(Create(key_, "a\\b", nullptr, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
    // The disposition speaks of the last segment only: "a\b" already exists, yet "d" is new.
    ASSERT_EQ(Create(key_, "a\\b\\d", nullptr, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
}

TEST_F(RegistryKeys, NullOrEmptySubkeyOpensTheSameKeyAgain) {
    // The cast gives both elements one type; a bare nullptr beside a string literal would not form
    // a list.
    for (const char* subkey : {(const char*)nullptr, ""}) {
        SCOPED_TRACE(subkey ? "empty" : "null");
        HKEY again = nullptr;
        DWORD disposition = 0;
        ASSERT_EQ(Create(key_, subkey, &again, &disposition), ERROR_SUCCESS);
        EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
        HKEY opened = nullptr;
        ASSERT_EQ(Open(key_, subkey, &opened), ERROR_SUCCESS);
        EXPECT_NE(opened, key_) << "a new handle";
        DWORD one = 1;
        // Written through one handle, read through the second and deleted through the third, which
        // shows that all three name one key. The deletion also keeps the second pass from finding
        // the first one's value.
        ASSERT_EQ(RegSetValueExA(again, "v", 0, REG_DWORD, (BYTE*)&one, 4), ERROR_SUCCESS);
        EXPECT_EQ(RegQueryValueExA(opened, "v", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
        EXPECT_EQ(RegDeleteValueA(key_, "v"), ERROR_SUCCESS);
        RegCloseKey(again);
        RegCloseKey(opened);
    }
}

TEST_F(RegistryKeys, PathsAreCheckedSegmentBySegment) {
    // Exactly at the limit and one above it, to pin down the boundary.
    const std::string longest(REG_MAX_KEY_NAME_LENGTH, 'k');
    const std::string tooLong(REG_MAX_KEY_NAME_LENGTH + 1, 'k');
    struct Case {
        std::string path;
        LSTATUS expected;
    } cases[] = {
        {"\\leading", ERROR_BAD_PATHNAME},  {"double\\\\backslash", ERROR_BAD_PATHNAME},
        {"trailing\\", ERROR_SUCCESS},      {longest, ERROR_SUCCESS},
        {tooLong, ERROR_INVALID_PARAMETER}, {"ok\\" + tooLong, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 40));
        // Creating comes first, so that the good paths exist when they are opened. For the bad
        // ones Open must give the same error as Create, not ERROR_FILE_NOT_FOUND.
        EXPECT_EQ(Create(key_, c.path.c_str()), c.expected);
        EXPECT_EQ(Open(key_, c.path.c_str()), c.expected);
    }
    // "ok" is absent although it is a valid first segment: the whole path has to be checked before
    // any key is made. The trailing backslash is not part of the name.
    EXPECT_EQ(Subkeys(key_), (std::vector<std::string>{longest, "trailing"}))
        << "a refused path creates nothing, not even its first segments";
}

TEST_F(RegistryKeys, OpenMissingKeyFailsAndClearsTheResult) {
    // Starts as something other than null, so that the check below proves the failed call cleared
    // it.
    HKEY key = reinterpret_cast<HKEY>(0x1);
    EXPECT_EQ(RegOpenKeyExA(key_, "missing\\deeper", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    // The missing result pointer is reported even though "x" doesn't exist either.
    EXPECT_EQ(RegOpenKeyExA(key_, "x", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryKeys, NamesIgnoreCaseKeepTheirSpellingAndSortCaseInsensitively) {
    // Created in mixed order. Plain byte order would give Alpha, B2, Zulu, _under, alpha1, b, c,
    // so neither that nor the order of creation can pass for the expected one.
    for (const char* name : {"b", "_under", "Alpha", "c", "B2", "alpha1", "Zulu"})
        ASSERT_EQ(Create(key_, name), ERROR_SUCCESS);
    DWORD disposition = 0;
    ASSERT_EQ(Create(key_, "ALPHA", nullptr, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(Open(key_, "zULU"), ERROR_SUCCESS);
    // Letters compare as upper case, so "_" sorts after them.
    EXPECT_EQ(Subkeys(key_),
              (std::vector<std::string>{"Alpha", "alpha1", "b", "B2", "c", "Zulu", "_under"}));
}

TEST_F(RegistryKeys, EnumerationReportsShortBuffersAndClasses) {
    HKEY child = nullptr;
    char className[] = "MyClass";
    ASSERT_EQ(RegCreateKeyExA(key_, "named", 0, className, 0, KEY_READ, nullptr, &child, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(child);
    char name[8], klass[8];
    // Sizes going in count the terminating zero, sizes coming out don't: "named" needs 6 and
    // reports 5.
    DWORD nameSize = 5, classSize = sizeof klass; // "named" needs 6
    EXPECT_EQ(RegEnumKeyExA(key_, 0, name, &nameSize, nullptr, klass, &classSize, nullptr),
              ERROR_MORE_DATA);
    nameSize = 6;
    classSize = 7; // "MyClass" needs 8
    EXPECT_EQ(RegEnumKeyExA(key_, 0, name, &nameSize, nullptr, klass, &classSize, nullptr),
              ERROR_MORE_DATA);
    // Only the class size is set again, so this call also relies on the refused one having left
    // the name size large enough.
    classSize = 8;
    FILETIME written{};
    ASSERT_EQ(RegEnumKeyExA(key_, 0, name, &nameSize, nullptr, klass, &classSize, &written),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "named");
    EXPECT_EQ(nameSize, 5u);
    EXPECT_STREQ(klass, "MyClass");
    EXPECT_EQ(classSize, 7u);
    // The high half counts steps of about 429 seconds since 1601, so it is nonzero for any
    // present-day time, while the struct started as all zeros.
    EXPECT_NE(written.dwHighDateTime, 0u);
    nameSize = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(key_, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryKeys, DeleteKeyRefusesKeysWithSubkeys) {
    ASSERT_EQ(Create(key_, "parent\\child"), ERROR_SUCCESS);
    // Deletion works from the leaves up: "parent" is refused until its child is gone. The child is
    // then named in another case, which must find it all the same.
    EXPECT_EQ(RegDeleteKeyA(key_, "parent"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Open(key_, "parent\\child"), ERROR_SUCCESS) << "nothing was deleted";
    EXPECT_EQ(RegDeleteKeyA(key_, "PARENT\\Child"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(key_, "parent"), ERROR_SUCCESS);
    EXPECT_EQ(Open(key_, "parent"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(key_, "parent"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(key_, nullptr), ERROR_INVALID_PARAMETER);
    // An empty subkey means the key itself, and a predefined key can't be deleted.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT})
        EXPECT_EQ(RegDeleteKeyA(root, ""), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryKeys, DeleteTreeWithSubkeyRemovesItWithoutKeepsIt) {
    DWORD one = 1;
    HKEY top = nullptr;
    ASSERT_EQ(Create(key_, "top", &top), ERROR_SUCCESS);
    ASSERT_EQ(Create(top, "a\\b\\c"), ERROR_SUCCESS);
    ASSERT_EQ(Create(top, "d"), ERROR_SUCCESS);
    // Kept open across the deletion, to see what a handle deep inside the removed tree answers.
    HKEY deep = nullptr;
    ASSERT_EQ(Open(top, "a\\b", &deep), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(deep, "v", 0, REG_DWORD, (BYTE*)&one, 4), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(top, "v", 0, REG_DWORD, (BYTE*)&one, 4), ERROR_SUCCESS);

    // Without a subkey: the key stays, emptied of values and subkeys.
    ASSERT_EQ(RegDeleteTreeA(top, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(Open(key_, "top"), ERROR_SUCCESS);
    EXPECT_TRUE(Subkeys(top).empty());
    EXPECT_EQ(ValueCount(top), 0u);
    EXPECT_EQ(RegQueryValueExA(deep, "v", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);

    // Fills the emptied key again, so that the second form has a subtree to remove along with the
    // key itself.
    ASSERT_EQ(Create(top, "x\\y"), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteTreeA(key_, "top"), ERROR_SUCCESS);
    EXPECT_EQ(Open(key_, "top"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTreeA(key_, "top"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(deep);
    RegCloseKey(top);
}

TEST_F(RegistryKeys, HandlesOfDeletedKeysAnswerKeyDeletedEvenAfterRecreation) {
    HKEY doomed = nullptr;
    ASSERT_EQ(Create(key_, "doomed", &doomed), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyA(key_, "doomed"), ERROR_SUCCESS);
    // Without this key a lookup by name would fail too. With it, a handle that only remembered its
    // path would reach the new key and succeed, so the calls below prove that a handle stays bound
    // to the deleted one.
    ASSERT_EQ(Create(key_, "doomed"), ERROR_SUCCESS) << "a new key under the old name";
    DWORD one = 1, size = 4;
    char name[8];
    DWORD nameSize = sizeof name;
    // Reads, writes, enumeration, and creating or opening below the key. The null subkey in Open
    // matters because it would otherwise just reopen the same key.
    std::function<LSTATUS()> calls[] = {
        [&] { return RegQueryValueExA(doomed, "v", nullptr, nullptr, nullptr, &size); },
        [&] { return RegSetValueExA(doomed, "v", 0, REG_DWORD, (BYTE*)&one, 4); },
        [&] { return RegDeleteValueA(doomed, "v"); },
        [&] { return Create(doomed, "sub"); },
        [&] { return Open(doomed, nullptr); },
        [&] {
            return RegEnumKeyExA(doomed, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
        },
        [&] {
            return RegEnumValueA(doomed, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
        },
        [&] {
            return RegQueryInfoKeyA(doomed, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr);
        },
        [&] { return RegDeleteTreeA(doomed, nullptr); },
    };
    for (size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        EXPECT_EQ(calls[i](), ERROR_KEY_DELETED);
    }
    // Closing is the exception: the handle itself is still valid and has to be released.
    EXPECT_EQ(RegCloseKey(doomed), ERROR_SUCCESS);
}

TEST_F(RegistryKeys, BadHandlesAreRefusedAndPredefinedKeysNeedNoClosing) {
    HKEY closed = nullptr;
    ASSERT_EQ(Create(key_, "closed", &closed), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    // Going through LONG extends the sign, so with 64-bit pointers the value is
    // 0xFFFFFFFF80000003, the form predefined handles have. It looks like one, but this registry
    // doesn't offer it.
    const HKEY users = reinterpret_cast<HKEY>((ULONG_PTR)(LONG)0x80000003);
    // Null, a number that was never a handle, one already closed, and the unsupported predefined
    // key. No handle is opened between the close and these calls, so the closed value can't have
    // been given out again.
    for (HKEY bad : {HKEY(nullptr), reinterpret_cast<HKEY>(0x1234), closed, users}) {
        SCOPED_TRACE(reinterpret_cast<uintptr_t>(bad));
        DWORD one = 1;
        EXPECT_EQ(RegQueryValueExA(bad, "v", nullptr, nullptr, nullptr, nullptr),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegSetValueExA(bad, "v", 0, REG_DWORD, (BYTE*)&one, 4), ERROR_INVALID_HANDLE);
        EXPECT_EQ(Open(bad, "x"), ERROR_INVALID_HANDLE);
        EXPECT_EQ(Create(bad, "x"), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
    }
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT}) {
        // Succeeds without closing anything, as the query after it shows.
        EXPECT_EQ(RegCloseKey(root), ERROR_SUCCESS);
        EXPECT_EQ(RegQueryInfoKeyA(root, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr),
                  ERROR_SUCCESS)
            << "still usable after closing";
    }
}

TEST_F(RegistryKeys, ClassesRootIsMachineSoftwareClasses) {
    HKEY extension = nullptr;
    // This lies outside key_, so TearDown won't remove it; the RegDeleteTreeA below does.
    ASSERT_EQ(Create(HKEY_CLASSES_ROOT, ".regtest\\shell", nullptr), ERROR_SUCCESS);
    ASSERT_EQ(Open(HKEY_CLASSES_ROOT, ".regtest", &extension), ERROR_SUCCESS);
    // A null name means the default value, which is read back below under the name "". The size 13
    // is twelve characters and the terminating zero.
    ASSERT_EQ(RegSetValueExA(extension, nullptr, 0, REG_SZ, (const BYTE*)"regtest.file", 13),
              ERROR_SUCCESS);
    HKEY machine = nullptr;
    // Reached by the other route and in another case, so alias and case folding are tested
    // together.
    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, "software\\classes\\.REGTEST", &machine), ERROR_SUCCESS);
    char data[16];
    DWORD size = sizeof data;
    EXPECT_EQ(RegQueryValueExA(machine, "", nullptr, nullptr, (BYTE*)data, &size), ERROR_SUCCESS);
    EXPECT_STREQ(data, "regtest.file");
    EXPECT_EQ(Subkeys(machine), std::vector<std::string>{"shell"});

    HKEY classes = nullptr, viaMachine = nullptr;
    ASSERT_EQ(Open(HKEY_CLASSES_ROOT, nullptr, &classes), ERROR_SUCCESS);
    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes", &viaMachine), ERROR_SUCCESS);
    // The alias must list the same keys through an opened handle and, on the next line, through
    // the predefined key itself.
    EXPECT_EQ(Subkeys(classes), Subkeys(viaMachine));
    EXPECT_EQ(Subkeys(HKEY_CLASSES_ROOT), Subkeys(viaMachine));
    EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, ".regtest"), ERROR_SUCCESS);
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.regtest"), ERROR_FILE_NOT_FOUND);
    for (HKEY key : {extension, machine, classes, viaMachine})
        RegCloseKey(key);
}

TEST_F(RegistryKeys, VolatileKeysTakeOnlyVolatileChildren) {
    HKEY fleeting = nullptr;
    ASSERT_EQ(Create(key_, "fleeting", &fleeting, nullptr, REG_OPTION_VOLATILE), ERROR_SUCCESS);
    // A lasting key can't hang below one that vanishes, so the plain option is refused and not
    // silently changed.
    EXPECT_EQ(Create(fleeting, "lasting"), ERROR_CHILD_MUST_BE_VOLATILE);
    // The option has to reach "also" as well, since that intermediate key is made under a volatile
    // parent too.
    EXPECT_EQ(Create(fleeting, "also\\fleeting", nullptr, nullptr, REG_OPTION_VOLATILE),
              ERROR_SUCCESS);
    // An option bit that isn't accepted is an error, not ignored.
    EXPECT_EQ(Create(fleeting, "x", nullptr, nullptr, 0x100), ERROR_INVALID_PARAMETER);
    RegCloseKey(fleeting);
}

TEST(RegistryFile, DatabaseIsPrivateToItsUser) {
    // Any call on a predefined key will do: it makes sure the database has been opened, so that
    // its file exists before it is looked up.
    ASSERT_EQ(RegQueryInfoKeyA(HKEY_LOCAL_MACHINE, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    for (const char* name : {"registry.db", "registry.db-wal", "registry.db-shm"}) {
        SCOPED_TRACE(name);
        struct stat st {};
        std::string path = platform::RootFile(name);
        // The two side files may be absent at this moment, which is fine; a missing registry.db
        // fails the test.
        if (stat(path.c_str(), &st) != 0) {
            EXPECT_STRNE(name, "registry.db");
            continue;
        }
        // The mask drops the file type and leaves the permission bits: read and write for the
        // owner, nothing for group or others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

} // namespace
