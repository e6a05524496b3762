// Values: every type round-trips byte for byte, buffers that are too small,
// the default value, names that ignore case, order of enumeration.
#include "registry_fixture.h"

#include <platform/registry.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The bytes of a literal, embedded NULs included (but not the literal's own).
template <size_t N> std::string Bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

// The pointer is good for as long as the string is. A temporary passed straight into a registry
// call lives until that call has returned.
const BYTE* Data(const std::string& bytes) {
    return reinterpret_cast<const BYTE*>(bytes.data());
}

// A key of its own under HKCU for each test, removed afterwards.
class RegistryValues : public registry_test::RegistryTestKey {
protected:
    // The size comes from the string, so a terminator is stored when the caller wrote one into the
    // bytes and not otherwise.
    LSTATUS Set(const char* name, DWORD type, const std::string& bytes) {
        return RegSetValueExA(key_, name, 0, type, Data(bytes), DWORD(bytes.size()));
    }

    // The value's type and bytes, or "" with the error in *status.
    std::string Get(const char* name, DWORD* type = nullptr, LSTATUS* status = nullptr) {
        // Asks for the size first and then fetches into a buffer of exactly that size. An empty
        // value needs no second call and returns "" with success, so a caller that must tell it
        // from a missing value has to look at *status.
        DWORD size = 0;
        LSTATUS result = RegQueryValueExA(key_, name, nullptr, type, nullptr, &size);
        std::string bytes(size, '\0');
        if (result == ERROR_SUCCESS && size)
            result = RegQueryValueExA(key_, name, nullptr, type, (BYTE*)bytes.data(), &size);
        if (status)
            *status = result;
        return result == ERROR_SUCCESS ? bytes : std::string();
    }

    std::vector<std::string> ValueNames() {
        std::vector<std::string> names;
        for (DWORD index = 0;; ++index) {
            // Names must be shorter than 64 characters. A longer one ends the loop with another
            // status and fails the check below, so the list is not cut short unnoticed.
            char name[64];
            DWORD size = sizeof name;
            LSTATUS status =
                RegEnumValueA(key_, index, name, &size, nullptr, nullptr, nullptr, nullptr);
            if (status != ERROR_SUCCESS) {
                EXPECT_EQ(status, ERROR_NO_MORE_ITEMS);
                return names;
            }
            // Uses the length that came back, which does not count the terminator, so the default
            // value becomes an empty string in the list.
            names.emplace_back(name, size);
        }
    }
};

// The label becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores.
struct TypeCase {
    const char* label;
    DWORD type;
    std::string bytes;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TypeCase& c, std::ostream* out) {
    *out << c.label;
}

// i * 7 alone would repeat every 256 bytes; adding i / 251 shifts the sequence as it goes on. Byte
// 0 is 0 and byte 256 is 1792 + 1, which is stored as 1, so a block copied to the wrong place is
// likely to show.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// Terminators are spelled out because Bytes drops the literal's own: the multi_sz row is 3 + 1 + 3
// + 1 + 1 = 9 bytes. Two rows are empty, which takes the paths for size 0, and one has 200000
// bytes.
const TypeCase kTypeCases[] = {
    {"sz", REG_SZ, Bytes("wdmaud.drv\0")},
    {"sz_without_terminator", REG_SZ, "abc"}, // kept as given, not repaired
    {"sz_utf8", REG_SZ, Bytes("Ger\xC3\xA4t\0")},
    {"expand_sz", REG_EXPAND_SZ, Bytes("%SystemRoot%\\system32\0")},
    {"multi_sz", REG_MULTI_SZ, Bytes("one\0two\0\0")},
    {"dword", REG_DWORD, Bytes("\x1f\0\0\0")},
    {"dword_big_endian", REG_DWORD_BIG_ENDIAN, Bytes("\0\0\0\x1f")},
    {"qword", REG_QWORD, Bytes("\x01\x02\x03\x04\x05\x06\x07\x08")},
    {"binary_with_nuls", REG_BINARY, Bytes("\0\xff\0\x01")},
    {"none_empty", REG_NONE, ""},
    {"binary_empty", REG_BINARY, ""},
    {"binary_large", REG_BINARY, Pattern(200000)},
};

// Joins the fixture's key and helpers with the parameter, so each row of the table runs as a test
// of its own with a fresh fixture object.
class RegistryValueTypes : public RegistryValues, public testing::WithParamInterface<TypeCase> {};

TEST_P(RegistryValueTypes, RoundTripExactlyWithSizeQueryAndShortBuffer) {
    const TypeCase& c = GetParam();
    const DWORD size = DWORD(c.bytes.size());
    ASSERT_EQ(Set("Value", c.type, c.bytes), ERROR_SUCCESS);

    // Both start with a value that no row expects, so a call that succeeds without filling them in
    // fails the checks below.
    DWORD type = 0xdead, needed = 0xdead;
    ASSERT_EQ(RegQueryValueExA(key_, "Value", nullptr, &type, nullptr, &needed), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(needed, size);

    // One byte more than the value and filled with a marker; the call is told about size bytes, so
    // the last one must stay 0xAB. The extra byte also keeps data() from being null for an empty
    // value, which would turn the read into a size query.
    std::vector<BYTE> buffer(size + 1, 0xAB);
    DWORD got = size;
    ASSERT_EQ(RegQueryValueExA(key_, "Value", nullptr, &type, buffer.data(), &got), ERROR_SUCCESS);
    EXPECT_EQ(got, size);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + size), c.bytes);
    EXPECT_EQ(buffer[size], 0xAB) << "wrote past the data";

    // Left out for empty values, where size - 1 would wrap around to 4294967295. For the 11 bytes
    // of "wdmaud.drv" with its terminator, the call is offered 10 and must answer with 11.
    if (size > 0) {
        got = size - 1;
        // Cleared so that the check below proves the type is reported even when the data does not
        // fit.
        type = 0;
        EXPECT_EQ(RegQueryValueExA(key_, "Value", nullptr, &type, buffer.data(), &got),
                  ERROR_MORE_DATA);
        EXPECT_EQ(got, size) << "the needed size comes back";
        EXPECT_EQ(type, c.type);
    }

    // Index 0 is enough because the test has set one value. The name's size goes in as 16, the
    // whole buffer, and comes back as 5, without the terminator.
    char name[16];
    DWORD nameSize = sizeof name;
    std::vector<BYTE> enumerated(size + 1);
    got = size;
    ASSERT_EQ(RegEnumValueA(key_, 0, name, &nameSize, nullptr, &type, enumerated.data(), &got),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "Value");
    EXPECT_EQ(nameSize, 5u);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(std::string(enumerated.begin(), enumerated.begin() + got), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Types, RegistryValueTypes, testing::ValuesIn(kTypeCases),
                         [](const testing::TestParamInfo<TypeCase>& info) {
                             // Replaces the default numbering, so a failure reads as
                             // ".../multi_sz" instead of ".../4".
                             return std::string(info.param.label);
                         });

// The rows run in order against one key and build on each other: the query for "bad" checks the
// refused set just before it, and enumerating index 1 is past the end because "present" is still
// the one value.
TEST_F(RegistryValues, ErrorCodes) {
    ASSERT_EQ(Set("present", REG_SZ, Bytes("x\0")), ERROR_SUCCESS);
    BYTE buffer[8];
    DWORD size = sizeof buffer, reserved = 0;
    // One character above the limit, the shortest name that must be refused.
    const std::string longName(REG_MAX_VALUE_NAME_LENGTH + 1, 'n');
    struct Case {
        const char* what;
        // Calls are wrapped so that they run in the loop, under their own trace, and not while the
        // table is being built. They refer to the locals above, which outlive the loop.
        std::function<LSTATUS()> call;
        LSTATUS expected;
    } cases[] = {
        {"query a missing value",
         [&] { return RegQueryValueExA(key_, "absent", nullptr, nullptr, nullptr, nullptr); },
         ERROR_FILE_NOT_FOUND},
        {"query with data but no size",
         [&] { return RegQueryValueExA(key_, "present", nullptr, nullptr, buffer, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"query with a reserved pointer",
         [&] { return RegQueryValueExA(key_, "present", &reserved, nullptr, buffer, &size); },
         ERROR_INVALID_PARAMETER},
        {"query with neither data nor size only checks",
         [&] { return RegQueryValueExA(key_, "present", nullptr, nullptr, nullptr, nullptr); },
         ERROR_SUCCESS},
        {"set with no data but a size",
         [&] { return RegSetValueExA(key_, "bad", 0, REG_BINARY, nullptr, 4); }, ERROR_NOACCESS},
        {"the refused set stored nothing",
         [&] { return RegQueryValueExA(key_, "bad", nullptr, nullptr, nullptr, nullptr); },
         ERROR_FILE_NOT_FOUND},
        {"set a name that is too long",
         [&] { return RegSetValueExA(key_, longName.c_str(), 0, REG_NONE, nullptr, 0); },
         ERROR_INVALID_PARAMETER},
        {"delete a missing value", [&] { return RegDeleteValueA(key_, "absent"); },
         ERROR_FILE_NOT_FOUND},
        {"enumerate past the end",
         [&] {
             char name[16];
             DWORD nameSize = sizeof name;
             return RegEnumValueA(key_, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
         },
         ERROR_NO_MORE_ITEMS},
        {"enumerate without a name buffer",
         [&] { return RegEnumValueA(key_, 0, nullptr, &size, nullptr, nullptr, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.expected);
    }
}

TEST_F(RegistryValues, DefaultValueIsNamedByNullOrEmpty) {
    // The 6 is five letters plus the terminator. Written through a null name here and read through
    // an empty one below, then the other way round, so both must reach the same value.
    ASSERT_EQ(RegSetValueExA(key_, nullptr, 0, REG_SZ, Data(Bytes("first\0")), 6), ERROR_SUCCESS);
    EXPECT_EQ(Get(""), Bytes("first\0"));
    ASSERT_EQ(Set("", REG_SZ, Bytes("second\0")), ERROR_SUCCESS);
    EXPECT_EQ(Get(nullptr), Bytes("second\0"));
    EXPECT_EQ(ValueNames(), std::vector<std::string>{""}) << "one value, with an empty name";
    EXPECT_EQ(RegDeleteValueA(key_, nullptr), ERROR_SUCCESS);
    LSTATUS status = ERROR_SUCCESS;
    // The returned text is ignored because "" could also be an empty value; the status decides.
    Get("", nullptr, &status);
    EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryValues, NamesIgnoreCaseAndKeepTheirFirstSpellingAndPlace) {
    ASSERT_EQ(Set("Volume", REG_DWORD, Bytes("\1\0\0\0")), ERROR_SUCCESS);
    ASSERT_EQ(Set("alpha", REG_SZ, Bytes("a\0")), ERROR_SUCCESS);
    ASSERT_EQ(Set("mid", REG_SZ, Bytes("m\0")), ERROR_SUCCESS);
    // An overwrite under another spelling changes the data, type included.
    ASSERT_EQ(Set("VOLUME", REG_BINARY, Bytes("\2")), ERROR_SUCCESS);
    DWORD type = 0;
    // A third spelling, used neither for creating nor for overwriting, must find the same value.
    EXPECT_EQ(Get("vOlUmE", &type), Bytes("\2"));
    EXPECT_EQ(type, DWORD(REG_BINARY));
    // The overwritten value keeps its place at the front and the spelling "Volume", although
    // "VOLUME" was the last one used to set it.
    EXPECT_EQ(ValueNames(), (std::vector<std::string>{"Volume", "alpha", "mid"}));
    // Deleted and set again, a value goes to the end.
    ASSERT_EQ(RegDeleteValueA(key_, "ALPHA"), ERROR_SUCCESS);
    // Deleting forgets the old spelling too, so the value now appears as "Alpha".
    ASSERT_EQ(Set("Alpha", REG_SZ, Bytes("A\0")), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(), (std::vector<std::string>{"Volume", "mid", "Alpha"}));
}

TEST_F(RegistryValues, EnumerationReportsShortNameAndDataBuffers) {
    // Six bytes without a terminator, so the exact data size below is 6. The name's size does
    // count one on the way in: 5 for "zeta".
    ASSERT_EQ(Set("zeta", REG_BINARY, Bytes("123456")), ERROR_SUCCESS);
    char name[8];
    BYTE data[8];
    DWORD nameSize = 4, size = sizeof data; // "zeta" needs 5 with its terminator
    EXPECT_EQ(RegEnumValueA(key_, 0, name, &nameSize, nullptr, nullptr, data, &size),
              ERROR_MORE_DATA);
    // Now the name fits exactly and the data is one byte short, so this error can come from the
    // data alone.
    nameSize = 5;
    size = 5;
    DWORD type = 0;
    EXPECT_EQ(RegEnumValueA(key_, 0, name, &nameSize, nullptr, &type, data, &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u) << "the needed data size comes back";
    // Both sizes were changed by the call before and have to be set again. With exactly 5 and 6
    // the call must succeed, which shows that no spare room is demanded.
    nameSize = 5;
    size = 6;
    EXPECT_EQ(RegEnumValueA(key_, 0, name, &nameSize, nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_STREQ(name, "zeta");
    EXPECT_EQ(nameSize, 4u) << "the terminator is not counted on the way out";
}

TEST_F(RegistryValues, QueryInfoCountsAndMeasures) {
    HKEY child = nullptr;
    // An array and not a literal, because the parameter for the class is a pointer to writable
    // characters.
    char className[] = "cls";
    ASSERT_EQ(
        RegCreateKeyExA(key_, "a_longer_name", 0, className, 0, KEY_READ, nullptr, &child, nullptr),
        ERROR_SUCCESS);
    RegCloseKey(child);
    ASSERT_EQ(RegCreateKeyExA(key_, "b", 0, nullptr, 0, KEY_READ, nullptr, &child, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(child);
    // The value with the most data has the shorter name and the other way round, so the two maxima
    // below must be measured separately and not taken from one value.
    ASSERT_EQ(Set("v", REG_BINARY, Pattern(10)), ERROR_SUCCESS);
    ASSERT_EQ(Set("longest_value", REG_BINARY, Pattern(3)), ERROR_SUCCESS);
    DWORD subkeys = 0, maxSubkey = 0, maxClass = 0, values = 0, maxName = 0, maxData = 0;
    FILETIME written{};
    ASSERT_EQ(RegQueryInfoKeyA(key_, nullptr, nullptr, nullptr, &subkeys, &maxSubkey, &maxClass,
                               &values, &maxName, &maxData, nullptr, &written),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 2u);
    // Lengths are given without a terminator: "a_longer_name" and "longest_value" have 13
    // characters each, "cls" has 3. A caller sizing a buffer from them must add one.
    EXPECT_EQ(maxSubkey, 13u);
    EXPECT_EQ(maxClass, 3u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(maxName, 13u);
    EXPECT_EQ(maxData, 10u);
    // The high half counts units of about seven minutes since the start of 1601, so a real time of
    // writing cannot leave it at zero.
    EXPECT_NE(written.dwHighDateTime, 0u);

    ASSERT_EQ(RegOpenKeyExA(key_, "a_longer_name", 0, KEY_READ, &child), ERROR_SUCCESS);
    char text[4];
    // "cls" needs 4 with its terminator, so 3 is the largest size that must still fail. The class
    // was given when the key was created and is read here through another handle.
    DWORD textSize = 3;
    EXPECT_EQ(RegQueryInfoKeyA(child, text, &textSize, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    // Set again because the failed call may have changed it.
    textSize = 4;
    EXPECT_EQ(RegQueryInfoKeyA(child, text, &textSize, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, "cls");
    RegCloseKey(child);
}

// Creates nothing and uses no fixture, so the values must be there from the start. The first two
// rows store the driver's file name, and the third uses that file name as the name of the value
// holding its description.
TEST(RegistrySeed, FreshRegistryListsTheSoundDriver) {
    const std::string wdmaud = Bytes("wdmaud.drv\0");
    struct Case {
        const char* key;
        const char* name;
        std::string bytes;
    } cases[] = {
        {"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32", "wave1", wdmaud},
        {"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32", "mixer1", wdmaud},
        {"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\drivers.desc", "wdmaud.drv",
         Bytes("WDM Audio driver\0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, c.key, 0, KEY_READ, &key), ERROR_SUCCESS);
        char data[64];
        DWORD type = 0, size = sizeof data;
        EXPECT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, (BYTE*)data, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, DWORD(REG_SZ));
        // The terminator belongs to the stored string: "wdmaud.drv" takes 11 bytes and not 10.
        EXPECT_EQ(std::string(data, size), c.bytes);
        RegCloseKey(key);
    }
}

} // namespace
