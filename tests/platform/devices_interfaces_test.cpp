// The sound cards as device interfaces of KSCATEGORY_AUDIO.
#include "devices_inventory.h"

#include <platform/config.h>
#include <platform/kernel.h>
#include <platform/setupapi.h>

#include <cstddef>
#include <cstring>

namespace devices_test {
namespace {

constexpr DWORD kAsTheDriverAsks = DIGCF_PRESENT | DIGCF_PROFILE | DIGCF_DEVICEINTERFACE;
// A class under which no card is listed, so asking for it gives an empty result and not an error.
constexpr GUID kOtherClass = {
    0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// Callers pass these sizes in cbSize, so a changed layout would have every call refused. The
// detail structure is 4 bytes of size and one character, rounded up to 8; the other two are 4 + 16
// + 4 bytes followed by an 8-byte field, which makes 32.
TEST(DeviceInterfaceLayout, StructuresHaveThePublishedShape) {
    EXPECT_EQ(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A), 8u);
    EXPECT_EQ(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath), 4u);
    EXPECT_EQ(sizeof(SP_DEVICE_INTERFACE_DATA), 32u);
    EXPECT_EQ(offsetof(SP_DEVICE_INTERFACE_DATA, InterfaceClassGuid), 4u);
    EXPECT_EQ(offsetof(SP_DEVICE_INTERFACE_DATA, Flags), 20u);
    EXPECT_EQ(offsetof(SP_DEVICE_INTERFACE_DATA, Reserved), 24u);
    EXPECT_EQ(sizeof(SP_DEVINFO_DATA), 32u);
    EXPECT_EQ(offsetof(SP_DEVINFO_DATA, DevInst), 20u);
}

// Owns the set that Open makes and destroys it after the test. A test that needs a second set
// calls SetupDiGetClassDevsA itself and has to destroy that set too.
class DeviceInterfaces : public InventoryTest {
protected:
    void TearDown() override {
        if (set_ != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set_));
        }
    }

    // Call it once in a test: a second call would overwrite set_, and the first set would never be
    // destroyed.
    HDEVINFO Open(DWORD flags = kAsTheDriverAsks, const GUID* cls = &KSCATEGORY_AUDIO) {
        set_ = SetupDiGetClassDevsA(cls, nullptr, nullptr, flags);
        EXPECT_NE(set_, INVALID_HANDLE_VALUE) << GetLastError();
        return set_;
    }

    static SP_DEVICE_INTERFACE_DATA Interface(HDEVINFO set, DWORD index) {
        SP_DEVICE_INTERFACE_DATA data{};
        // The size field has to be set before the call, which otherwise fails with
        // ERROR_INVALID_USER_BUFFER.
        data.cbSize = sizeof data;
        EXPECT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &KSCATEGORY_AUDIO, index, &data))
            << GetLastError();
        return data;
    }

    // The paths of every interface of the set, in order.
    static std::vector<std::string> Paths(HDEVINFO set) {
        std::vector<std::string> paths;
        for (DWORD index = 0;; ++index) {
            SP_DEVICE_INTERFACE_DATA data{};
            data.cbSize = sizeof data;
            if (!SetupDiEnumDeviceInterfaces(set, nullptr, &KSCATEGORY_AUDIO, index, &data)) {
                // The enumeration has no count, so the end shows only as a failed call. Checking
                // the code keeps another error from passing for the end of the list.
                EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
                return paths;
            }
            // The path runs on past the end of the structure, so the structure is laid over a
            // larger buffer, aligned for it.
            alignas(8) char buffer[1024];
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer);
            // This is the fixed size of the structure, not of the buffer; the length of the buffer
            // is passed to the call separately.
            detail->cbSize = sizeof *detail;
            EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, sizeof buffer, nullptr,
                                                         nullptr));
            paths.push_back(detail->DevicePath);
        }
    }

    std::vector<std::string> PathsOf(std::initializer_list<size_t> cards) const {
        std::vector<std::string> paths;
        for (size_t card : cards)
            paths.push_back(cards_[card].interfacePath);
        return paths;
    }

    HDEVINFO set_ = INVALID_HANDLE_VALUE;
};

// What GetAllDev reads of each interface: flags, path, and the key's name.
TEST_F(DeviceInterfaces, ListEveryCardWithItsPathFlagsAndName) {
    HDEVINFO set = Open();
    // A successful call also sets the last error to ERROR_SUCCESS. This has to be checked before
    // another call changes it.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    // The inactive card 3 is listed although DIGCF_PRESENT was asked for: a disabled card still
    // counts as present, and only its flags tell the difference.
    EXPECT_EQ(Paths(set), PathsOf({0, 1, 2, 3, 4, 5, 6}));
    for (size_t i = 0; i < cards_.size(); ++i) {
        SCOPED_TRACE(KindsOfCards()[i].label);
        SP_DEVICE_INTERFACE_DATA data = Interface(set, DWORD(i));
        EXPECT_TRUE(IsEqualGUID(data.InterfaceClassGuid, KSCATEGORY_AUDIO));
        DWORD flags = cards_[i].active ? SPINT_ACTIVE : 0;
        // Only the first interface carries SPINT_DEFAULT, in addition to its active flag.
        EXPECT_EQ(data.Flags, i == 0 ? flags | SPINT_DEFAULT : flags);

        HKEY key = SetupDiOpenDeviceInterfaceRegKey(set, &data, 0, KEY_QUERY_VALUE | KEY_SET_VALUE);
        // Failure is INVALID_HANDLE_VALUE and not null, so a plain test for null would take a
        // failed open for a key.
        ASSERT_NE(key, INVALID_HANDLE_VALUE) << GetLastError();
        char name[260] = {};
        DWORD type = 0, size = sizeof name;
        LSTATUS status = RegQueryValueExA(key, "FriendlyName", nullptr, &type,
                                          reinterpret_cast<BYTE*>(name), &size);
        // A card without a name has no FriendlyName value at all, not an empty one.
        if (names_[i].empty()) {
            EXPECT_EQ(status, ERROR_FILE_NOT_FOUND) << "type " << type;
        } else {
            EXPECT_EQ(status, ERROR_SUCCESS);
            EXPECT_EQ(type, REG_SZ);
            EXPECT_EQ(std::string(name), names_[i]);
        }
        RegCloseKey(key);
    }
}

struct SetCase {
    const char* label;
    const GUID* cls;
    PCSTR enumerator;
    DWORD flags;
    DWORD error; // of SetupDiGetClassDevsA
    // Indexes into cards_ of the interfaces expected, in order; not used when an error is
    // expected.
    std::vector<size_t> cards;
};

TEST_F(DeviceInterfaces, SetsFollowClassAndFlags) {
    // A class that matches nothing, or a request without DIGCF_DEVICEINTERFACE, still succeeds and
    // gives a set with no interfaces in it. Only a missing class, an enumerator name or an unknown
    // flag makes the call itself fail.
    const SetCase cases[] = {
        {"all classes",
         nullptr,
         nullptr,
         DIGCF_ALLCLASSES | DIGCF_DEVICEINTERFACE,
         ERROR_SUCCESS,
         {0, 1, 2, 3, 4, 5, 6}},
        {"default only",
         &KSCATEGORY_AUDIO,
         nullptr,
         DIGCF_DEFAULT | DIGCF_DEVICEINTERFACE,
         ERROR_SUCCESS,
         {0}},
        {"another class", &kOtherClass, nullptr, kAsTheDriverAsks, ERROR_SUCCESS, {}},
        {"devices, not interfaces", &KSCATEGORY_AUDIO, nullptr, DIGCF_PRESENT, ERROR_SUCCESS, {}},
        {"no class", nullptr, nullptr, kAsTheDriverAsks, ERROR_INVALID_PARAMETER, {}},
        {"an enumerator", &KSCATEGORY_AUDIO, "ROOT", kAsTheDriverAsks, ERROR_INVALID_PARAMETER, {}},
        {"unknown flag",
         &KSCATEGORY_AUDIO,
         nullptr,
         kAsTheDriverAsks | 0x20,
         ERROR_INVALID_FLAGS,
         {}},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.label);
        HDEVINFO set = SetupDiGetClassDevsA(c.cls, c.enumerator, nullptr, c.flags);
        EXPECT_EQ(GetLastError(), c.error);
        if (c.error != ERROR_SUCCESS) {
            EXPECT_EQ(set, INVALID_HANDLE_VALUE);
            // There is no set to list or destroy after a failure.
            continue;
        }
        std::vector<std::string> expected;
        for (size_t card : c.cards)
            expected.push_back(cards_[card].interfacePath);
        EXPECT_EQ(Paths(set), expected);
        // These sets are not kept in set_, so TearDown would not destroy them.
        SetupDiDestroyDeviceInfoList(set);
    }

    // Asking an audio set for interfaces of another class finds none.
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(Open(), nullptr, &kOtherClass, 0, &data));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
}

struct DetailCase {
    const char* label;
    bool buffer;        // false: no detail buffer at all
    DWORD cbSize;       // of the detail buffer
    int sizeFromNeeded; // the size passed, relative to the size needed
    DWORD error;
};

TEST_F(DeviceInterfaces, DetailChecksBufferAndSizeField) {
    HDEVINFO set = Open();
    SP_DEVICE_INTERFACE_DATA data = Interface(set, 2);
    const std::string& path = cards_[2].interfacePath;
    // The size the call should report: the 4 bytes before the path, the path and its terminator. A
    // path of 60 characters needs 65 bytes.
    const int needed =
        int(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
    const DWORD native = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    // Sizes are given relative to needed because it depends on the path: -needed passes 0, 1024 -
    // needed passes 1024, and 4 - needed passes 4, which is less than the 8-byte structure. A size
    // field of 5 is the structure packed without padding, 4 + 1.
    const DetailCase cases[] = {
        {"asking for the size", false, 0, -needed, ERROR_INSUFFICIENT_BUFFER},
        {"no buffer but a size", false, 0, 0, ERROR_INVALID_USER_BUFFER},
        {"exactly the size", true, native, 0, ERROR_SUCCESS},
        {"ample", true, native, 1024 - needed, ERROR_SUCCESS},
        {"one byte short", true, native, -1, ERROR_INSUFFICIENT_BUFFER},
        {"smaller than the structure", true, native, 4 - needed, ERROR_INVALID_USER_BUFFER},
        {"size field of a 32-bit build", true, 5, 0, ERROR_INVALID_USER_BUFFER},
        {"size field zero", true, 0, 0, ERROR_INVALID_USER_BUFFER},
    };
    for (const DetailCase& c : cases) {
        SCOPED_TRACE(c.label);
        alignas(8) char buffer[1100];
        // Fills the buffer with a known byte, so that a write by a failing call can be seen.
        std::memset(buffer, 'x', sizeof buffer);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer);
        detail->cbSize = c.cbSize;
        DWORD size = DWORD(needed + c.sizeFromNeeded);
        DWORD required = 0;
        BOOL ok = SetupDiGetDeviceInterfaceDetailA(set, &data, c.buffer ? detail : nullptr, size,
                                                   &required, nullptr);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(ok, c.error == ERROR_SUCCESS);
        // The needed size is expected on success and when the buffer is too small. For the other
        // errors nothing is required of it.
        if (c.error == ERROR_SUCCESS || c.error == ERROR_INSUFFICIENT_BUFFER) {
            EXPECT_EQ(required, DWORD(needed));
        }
        if (ok) {
            EXPECT_EQ(std::string(detail->DevicePath), path);
        } else {
            // Byte 4 is the first character of DevicePath.
            EXPECT_EQ(buffer[4], 'x') << "nothing written";
        }
    }
}

TEST_F(DeviceInterfaces, InterfaceDataMustBeOfThisBuildAndThisSet) {
    HDEVINFO set = Open();
    SP_DEVICE_INTERFACE_DATA data = Interface(set, 0);
    // The same query gives a set with the same cards, so the refusals below can come only from the
    // interface data belonging to the first set.
    HDEVINFO other = SetupDiGetClassDevsA(&KSCATEGORY_AUDIO, nullptr, nullptr, kAsTheDriverAsks);
    alignas(8) char buffer[1024];
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer);
    detail->cbSize = sizeof *detail;

    EXPECT_FALSE(
        SetupDiGetDeviceInterfaceDetailA(other, &data, detail, sizeof buffer, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << "an interface of another set";
    EXPECT_EQ(SetupDiOpenDeviceInterfaceRegKey(other, &data, 0, KEY_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    // This makes 28: the last field is pointer-sized, so a 32-bit build has 24 + 4 bytes where
    // this one has 24 + 8.
    data.cbSize = sizeof data - 4; // as a 32-bit build has it
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &KSCATEGORY_AUDIO, 0, &data));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_USER_BUFFER));
    EXPECT_FALSE(
        SetupDiGetDeviceInterfaceDetailA(set, &data, detail, sizeof buffer, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_USER_BUFFER));
    EXPECT_EQ(SetupDiOpenDeviceInterfaceRegKey(set, &data, 0, KEY_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_USER_BUFFER));

    // A destroyed set's handle names nothing any more.
    data.cbSize = sizeof data;
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(other));
    // Destroying a set twice is reported as an error, so the handle must not be taken for a live
    // set in between.
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(other));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    // The size field is right again by now, so the error comes from the handle alone.
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(other, nullptr, &KSCATEGORY_AUDIO, 0, &data));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// The device of an interface, from the detail call, narrows an enumeration to it.
TEST_F(DeviceInterfaces, DeviceDataNamesTheCardOfAnInterface) {
    HDEVINFO set = Open();
    SP_DEVICE_INTERFACE_DATA data = Interface(set, 3);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    DWORD required = 0;
    // The call fails for want of a buffer, as when asking for the size, but it fills in the device
    // all the same. The rest of the test depends on that.
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, &device));
    EXPECT_NE(device.DevInst, 0u);
    SP_DEVICE_INTERFACE_DATA found{};
    found.cbSize = sizeof found;
    // With a device given, the index counts only within that device: 0 is the single interface of
    // card 3, and 1 is already past the end.
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, &device, &KSCATEGORY_AUDIO, 0, &found));
    // Reserved tells the interfaces apart, so equal values mean that both calls found the same
    // one.
    EXPECT_EQ(found.Reserved, data.Reserved);
    EXPECT_EQ(found.Flags, 0u) << "the inactive card";
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, &device, &KSCATEGORY_AUDIO, 1, &found));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
}

TEST_F(DeviceInterfaces, SetIsASnapshotOfTheInventory) {
    HDEVINFO before = Open();
    cards::Card added;
    ASSERT_EQ(cards::AddCard({.friendlyName = "Late", .play = true}, &added), ERROR_SUCCESS);
    ASSERT_EQ(cards::RemoveCard(cards_[0].id), ERROR_SUCCESS);
    // The old set still lists the removed card 0 and does not show the new one.
    EXPECT_EQ(Paths(before), PathsOf({0, 1, 2, 3, 4, 5, 6}));

    // Made directly and not through Open, since set_ still holds the earlier set.
    HDEVINFO after = SetupDiGetClassDevsA(&KSCATEGORY_AUDIO, nullptr, nullptr, kAsTheDriverAsks);
    std::vector<std::string> expected = PathsOf({1, 2, 3, 4, 5, 6});
    // A new card goes to the end of the list.
    expected.push_back(added.interfacePath);
    EXPECT_EQ(Paths(after), expected);
    // With card 0 gone, card 1 moves to the front and becomes the default.
    EXPECT_EQ(Interface(after, 0).Flags, DWORD(SPINT_ACTIVE | SPINT_DEFAULT));
    SetupDiDestroyDeviceInfoList(after);
}

// The interface key is the card's name, not the card: writing into it leaves
// the inventory alone, and its rights are the ones asked for.
TEST_F(DeviceInterfaces, InterfaceKeyIsApartFromTheInventoryAndHonoursRights) {
    HDEVINFO set = Open();
    SP_DEVICE_INTERFACE_DATA data = Interface(set, 0);
    HKEY key = SetupDiOpenDeviceInterfaceRegKey(set, &data, 0, KEY_QUERY_VALUE | KEY_SET_VALUE);
    ASSERT_NE(key, INVALID_HANDLE_VALUE);
    DWORD zero = 0;
    // Writes a zero under a name that might be taken for the card's own state; the inventory read
    // back below must still have the card active.
    EXPECT_EQ(RegSetValueExA(key, "Active", 0, REG_DWORD, reinterpret_cast<BYTE*>(&zero), 4),
              ERROR_SUCCESS);
    RegCloseKey(key);
    std::vector<cards::Card> now;
    ASSERT_EQ(cards::ReadCards(&now), ERROR_SUCCESS);
    EXPECT_TRUE(now[0].active);

    key = SetupDiOpenDeviceInterfaceRegKey(set, &data, 0, KEY_QUERY_VALUE);
    ASSERT_NE(key, INVALID_HANDLE_VALUE);
    // Opened for reading only, so a write through this key is refused even though the same key
    // could be opened for writing just before.
    EXPECT_EQ(RegSetValueExA(key, "x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&zero), 4),
              ERROR_ACCESS_DENIED);
    RegCloseKey(key);

    // A read-only machine hive, as for a user without administrator rights.
    ASSERT_TRUE(platform::config::Set("registry.hklm_readonly", "1"));
    // Asking for write access already fails when the key is opened, not at the first write. Asking
    // only to read still works, so a user without administrator rights can get at the names.
    EXPECT_EQ(SetupDiOpenDeviceInterfaceRegKey(set, &data, 0, KEY_QUERY_VALUE | KEY_SET_VALUE),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    key = SetupDiOpenDeviceInterfaceRegKey(set, &data, 0, KEY_QUERY_VALUE);
    EXPECT_NE(key, INVALID_HANDLE_VALUE) << GetLastError();
    RegCloseKey(key);
    // Put back by hand, because TearDown in this fixture destroys the set and does not touch the
    // setting.
    ASSERT_TRUE(platform::config::Set("registry.hklm_readonly", "0"));
}

} // namespace
} // namespace devices_test
