// regtool, run as people run it: what it writes is what the API reads, an
// export imports back byte for byte, and bad usage gets exit code 2.
#include "support/process.h"
#include "support/test_root.h"

#include <platform/registry.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

using test_support::Run;
using test_support::RunResult;

namespace {

// N counts the NUL the compiler adds to a literal, so N - 1 drops that one and keeps those written
// out, where a plain std::string(text) would stop at the first. Bytes("a\0b\0\0") is 5 bytes long.
template <size_t N> std::string Bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

std::string ToolPath() {
    return test_support::TestDirectory() + "/../bin/regtool";
}

// The tool runs as a process of its own, so what a test then reads through the API has crossed
// from one process to another. The input becomes its standard input, which "import -" reads.
RunResult Regtool(const std::vector<std::string>& args, const std::string& input = "") {
    return Run(ToolPath(), args, input);
}

// Snapshot puts the key's path in front of the name, as in "Tree\Sub:qword", so equal names in
// different keys stay apart. The defaulted comparison covers type and bytes too, which lets whole
// vectors be compared.
struct Value {
    std::string name;
    DWORD type;
    std::string bytes;
    bool operator==(const Value&) const = default;
};

// A key and everything below it, as the API sees it.
void Snapshot(HKEY key, const std::string& path, std::vector<std::string>* keys,
              std::vector<Value>* values) {
    // The path is recorded even for a key without values; otherwise a lost empty key would go
    // unnoticed.
    keys->push_back(path);
    for (DWORD index = 0;; ++index) {
        char name[256];
        // Any failure ends the loop, also one from a buffer that is too small, so the buffers must
        // hold the largest name and value a test writes. The sizes are set anew in each round
        // because the call replaces them with the lengths it found.
        std::string data(300000, '\0');
        DWORD nameSize = sizeof name, size = DWORD(data.size()), type = 0;
        if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, (BYTE*)data.data(), &size) !=
            ERROR_SUCCESS)
            break;
        values->push_back({path + ":" + name, type, data.substr(0, size)});
    }
    // All names are gathered before the descent, so no child is opened while this key is still
    // being enumerated by index.
    std::vector<std::string> subkeys;
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD size = sizeof name;
        if (RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        // On return size is the length of the name without its NUL.
        subkeys.emplace_back(name, size);
    }
    for (const std::string& subkey : subkeys) {
        HKEY child = nullptr;
        // A fatal assertion needs a function that returns void, which is why the results leave
        // through pointers. It ends this call only: the caller one level up goes on with its next
        // subkey.
        ASSERT_EQ(RegOpenKeyExA(key, subkey.c_str(), 0, KEY_READ, &child), ERROR_SUCCESS);
        Snapshot(child, path + "\\" + subkey, keys, values);
        RegCloseKey(child);
    }
}

// Keys the tests create lie below Software\ToolTest. Removing that tree after each test, also
// after a failed assertion, keeps values from leaking into the next one. The status is ignored
// because a test may have created nothing.
class RegistryTool : public testing::Test {
protected:
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\ToolTest"); }

    // Gives the value's raw bytes, or the status in angle brackets, such as "<2>" for
    // ERROR_FILE_NOT_FOUND, so that one comparison can expect either. The key itself must exist,
    // or the test fails here. A value above 256 bytes comes back as a status, not cut short.
    std::string Query(const char* path, const char* name, DWORD* type) {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key), ERROR_SUCCESS);
        char data[256];
        DWORD size = sizeof data;
        LSTATUS status = RegQueryValueExA(key, name, nullptr, type, (BYTE*)data, &size);
        RegCloseKey(key);
        return status == ERROR_SUCCESS ? std::string(data, size)
                                       : "<" + std::to_string(status) + ">";
    }
};

TEST_F(RegistryTool, SetWritesWhatTheApiReadsAndGetPrintsItReadably) {
    const std::string key = "HKCU\\Software\\ToolTest\\Set";
    // stored is compared byte for byte, with terminators and byte order: "0x1f" is 31 and lies in
    // the registry as 1f 00 00 00. The binary case passes two arguments, with a space and a comma
    // as separators, that become one value of four bytes.
    struct Case {
        std::vector<std::string> data;
        const char* type;
        DWORD storedType;
        std::string stored;
        std::string printed;
    } cases[] = {
        {{"hello world"}, "sz", REG_SZ, Bytes("hello world\0"), "hello world\n"},
        {{"%TEMP%\\x"}, "expand_sz", REG_EXPAND_SZ, Bytes("%TEMP%\\x\0"), "%TEMP%\\x\n"},
        {{"one", "two words"},
         "multi_sz",
         REG_MULTI_SZ,
         Bytes("one\0two words\0\0"),
         "one\ntwo words\n"},
        {{"0x1f"}, "dword", REG_DWORD, Bytes("\x1f\0\0\0"), "31 (0x0000001f)\n"},
        {{"4294967295"},
         "dword",
         REG_DWORD,
         Bytes("\xff\xff\xff\xff"),
         "4294967295 (0xffffffff)\n"},
        {{"01 02", "ff,00"}, "binary", REG_BINARY, Bytes("\x01\x02\xff\x00"), "01 02 ff 00\n"},
    };
    for (const Case& c : cases) {
        // The inner parentheses make a std::string first; two plain character pointers could not
        // be added.
        SCOPED_TRACE(c.type + (" " + c.data[0]));
        // The type's word serves as the value's name as well, so the cases share one key without
        // overwriting each other.
        std::vector<std::string> args = {"set", key, c.type, c.type};
        args.insert(args.end(), c.data.begin(), c.data.end());
        RunResult set = Regtool(args);
        ASSERT_EQ(set.exitCode, 0) << set.err;
        DWORD type = 0;
        EXPECT_EQ(Query("Software\\ToolTest\\Set", c.type, &type), c.stored);
        EXPECT_EQ(type, c.storedType);
        RunResult get = Regtool({"get", key, c.type});
        EXPECT_EQ(get.exitCode, 0) << get.err;
        EXPECT_EQ(get.out, c.printed);
    }
    // The parent holds one subkey and no values, and is named here by the long form of its root.
    RunResult list = Regtool({"list", "HKEY_CURRENT_USER\\Software\\ToolTest"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.out, "Set\\\n");
    RunResult deleted = Regtool({"delete", key, "sz"});
    EXPECT_EQ(deleted.exitCode, 0) << deleted.err;
    DWORD type = 0;
    // Query also expects the key to open, so this shows that deleting a value leaves its key in
    // place.
    EXPECT_EQ(Query("Software\\ToolTest\\Set", "sz", &type),
              "<" + std::to_string(ERROR_FILE_NOT_FOUND) + ">");
}

TEST_F(RegistryTool, ExportThenImportRestoresEveryByte) {
    HKEY top = nullptr, sub = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\ToolTest\\Tree", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &top, nullptr),
              ERROR_SUCCESS);
    // Creating the nested path creates Sub on the way. The handle is for Empty, so it is closed
    // and Sub is opened by the next call.
    ASSERT_EQ(
        RegCreateKeyExA(top, "Sub\\Empty", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
        ERROR_SUCCESS);
    RegCloseKey(sub);
    ASSERT_EQ(RegCreateKeyExA(top, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_SUCCESS);
    // 13 has no factor in common with 256, so the pattern passes through all 256 byte values
    // before it repeats.
    std::string large(3000, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = char(i * 13);
    // Many of these do not fit the usual form of their type: strings without a NUL or with one in
    // the middle, a line break, a REG_DWORD of two bytes, a value of no bytes. Their sizes are
    // passed explicitly, so the registry holds just these bytes.
    struct {
        HKEY key;
        const char* name;
        DWORD type;
        std::string bytes;
    } values[] = {
        {top, "", REG_SZ, Bytes("the default\0")},
        {top, "quoted \"name\" \\ here", REG_SZ, Bytes("C:\\path \"quoted\"\0")},
        {top, "unterminated", REG_SZ, "no nul"},
        {top, "embedded", REG_SZ, Bytes("two\0parts\0")},
        {top, "lines", REG_SZ, Bytes("one\ntwo\0")},
        {top, "empty", REG_SZ, Bytes("\0")},
        {top, "expand", REG_EXPAND_SZ, Bytes("%PATH%\0")},
        {top, "multi", REG_MULTI_SZ, Bytes("a\0b\0\0")},
        {top, "dword", REG_DWORD, Bytes("\x78\x56\x34\x12")},
        {top, "short dword", REG_DWORD, Bytes("\x01\x02")},
        {sub, "big endian", REG_DWORD_BIG_ENDIAN, Bytes("\x12\x34\x56\x78")},
        {sub, "qword", REG_QWORD, Bytes("\1\2\3\4\5\6\7\x08")},
        {sub, "none", REG_NONE, ""},
        {sub, "large", REG_BINARY, large},
    };
    for (const auto& v : values)
        ASSERT_EQ(RegSetValueExA(v.key, v.name, 0, v.type, (const BYTE*)v.bytes.data(),
                                 DWORD(v.bytes.size())),
                  ERROR_SUCCESS);
    RegCloseKey(sub);
    std::vector<std::string> keysBefore, keysAfter;
    std::vector<Value> before, after;
    Snapshot(top, "Tree", &keysBefore, &before);
    RegCloseKey(top);

    const std::string file = test_support::RootPath() + "/tree.reg";
    RunResult exported = Regtool({"export", "HKCU\\Software\\ToolTest\\Tree", file});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    // Without this the old values would still be there, and the comparison would pass even if the
    // import wrote nothing.
    ASSERT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\ToolTest\\Tree"), ERROR_SUCCESS);
    RunResult imported = Regtool({"import", file});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;

    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\ToolTest\\Tree", 0, KEY_READ, &top),
              ERROR_SUCCESS);
    Snapshot(top, "Tree", &keysAfter, &after);
    RegCloseKey(top);
    // Vectors compare element by element, so the order of enumeration has to come back as well as
    // the content.
    EXPECT_EQ(keysAfter, keysBefore);
    EXPECT_EQ(after, before);
}

TEST_F(RegistryTool, ImportAppliesDeletionsAndRejectsABadFileWhole) {
    // Later lines undo earlier ones: "drop" is set and then removed by "=-", and Gone is created
    // and then removed by the minus before its name. The backslash continues "wrapped" on the next
    // line, which makes it three bytes.
    const std::string good = "REGEDIT4\r\n\r\n"
                             "; set up a machine\r\n"
                             "[HKEY_CURRENT_USER\\Software\\ToolTest\\Import]\r\n"
                             "\"keep\"=dword:00000001\r\n"
                             "\"drop\"=\"x\"\r\n"
                             "\"wrapped\"=hex:01,02,\\\r\n"
                             "  03\r\n"
                             "\r\n"
                             "[HKEY_CURRENT_USER\\Software\\ToolTest\\Import\\Gone]\r\n"
                             "[HKEY_CURRENT_USER\\Software\\ToolTest\\Import]\r\n"
                             "\"drop\"=-\r\n"
                             "[-HKEY_CURRENT_USER\\Software\\ToolTest\\Import\\Gone]\r\n";
    RunResult imported = Regtool({"import", "-"}, good);
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    DWORD type = 0;
    EXPECT_EQ(Query("Software\\ToolTest\\Import", "keep", &type), Bytes("\1\0\0\0"));
    EXPECT_EQ(Query("Software\\ToolTest\\Import", "wrapped", &type), Bytes("\1\2\3"));
    EXPECT_EQ(Query("Software\\ToolTest\\Import", "drop", &type),
              "<" + std::to_string(ERROR_FILE_NOT_FOUND) + ">");
    HKEY gone = nullptr;
    EXPECT_EQ(
        RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\ToolTest\\Import\\Gone", 0, KEY_READ, &gone),
        ERROR_FILE_NOT_FOUND);

    // The first text has a valid line before the broken one: a tool that applied lines as it read
    // them would leave "keep" at 2. The last gives a dword nine hex digits, one more than fits.
    const std::string bad[] = {
        "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\ToolTest\\Import]\n\"keep\"=dword:2\n"
        "\"x\"=hex:0g\n",
        "REGEDIT4\n\"orphan\"=\"value\"\n",
        "REGEDIT4\n[HKEY_NOWHERE\\x]\n",
        "REGEDIT5\n[HKEY_CURRENT_USER\\Software\\ToolTest\\Import]\n",
        "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\ToolTest\\Import]\n\"keep\"=dword:123456789\n",
    };
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        RunResult result = Regtool({"import", "-"}, text);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("regtool: "), std::string::npos);
        // The 1 is left from the good import above, which therefore has to run first.
        EXPECT_EQ(Query("Software\\ToolTest\\Import", "keep", &type), Bytes("\1\0\0\0"))
            << "nothing of a bad file is applied";
    }
}

TEST_F(RegistryTool, UsageErrorsExitTwoAndRegistryErrorsExitOne) {
    // Files that are not what they should be: each a message and exit 1.
    const std::string folder = test_support::InRoot("a-folder");
    // Nothing ever writes to this FIFO, so an import that simply opened it for reading would block
    // instead of reporting an error.
    const std::string fifo = test_support::InRoot("a-fifo");
    mkdir(folder.c_str(), 0700);
    mkfifo(fifo.c_str(), 0600);
    // Exit code 2 stands for a command line that is wrong in itself, 1 for a well-formed one that
    // the registry or a file refuses. 4294967296 is one above the largest DWORD, and "abc" has an
    // odd number of digits. /dev/full can be opened but fails on writing, so that case covers
    // errors that come after the file is open.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* inOutput;
    } cases[] = {
        {{}, 2, "Try 'regtool --help'"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"--help"}, 0, "usage: regtool"},
        {{"set", "--help"}, 0, "usage: regtool set"},
        {{"export", "-h"}, 0, "usage: regtool export"},
        {{"get", "HKCU\\Software"}, 2, "get takes KEY and NAME"},
        {{"get", "HKXX\\Software", "v"}, 2, "unknown root"},
        {{"set", "HKCU\\Software\\ToolTest", "v", "word", "1"}, 2, "unknown type"},
        {{"set", "HKCU\\Software\\ToolTest", "v", "dword", "12x"}, 2, "dword takes"},
        {{"set", "HKCU\\Software\\ToolTest", "v", "dword", "-1"}, 2, "dword takes"},
        {{"set", "HKCU\\Software\\ToolTest", "v", "dword", "4294967296"}, 2, "dword takes"},
        {{"set", "HKCU\\Software\\ToolTest", "v", "binary", "abc"}, 2, "hex digits"},
        {{"set", "HKCU\\Software\\ToolTest", "v", "sz"}, 2, "one string"},
        {{"delete", "HKCU\\Software\\ToolTest"}, 2, "delete takes"},
        {{"delete", "--tree", "HKCU"}, 2, "whole root"},
        {{"get", "HKCU\\Software\\NoSuchKey", "v"}, 1, "error 2 (no such key or value)"},
        {{"list", "HKCU\\Software\\NoSuchKey"}, 1, "error 2"},
        {{"delete", "--tree", "HKCU\\Software\\NoSuchKey"}, 1, "error 2"},
        {{"set", "HKCU\\\\Software", "v", "sz", "x"}, 1, "error 161"},
        {{"import", "/nonexistent/file.reg"}, 1, "cannot read"},
        {{"import", folder}, 1, "is a directory"},
        {{"import", fifo}, 1, "is not a regular file"},
        {{"export", "HKCU\\Software", "/dev/full"}, 1, "No space left on device"},
        {{"export", "HKCU\\Software", folder}, 1, "cannot create"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& arg : c.args)
            joined += arg + " ";
        SCOPED_TRACE(joined);
        RunResult result = Regtool(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        // Both streams are searched together, so a case does not fix which of them carries the
        // text.
        EXPECT_NE((result.out + result.err).find(c.inOutput), std::string::npos)
            << result.out << result.err;
    }
}

} // namespace
