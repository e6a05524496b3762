// Registration installs the driver among the wave drivers and takes it out,
// for each shape the driver list may have.
#include "server_fixture.h"

#include "support/results.h"

#include <platform/config.h>
#include <support/ui_log.h>

#include <map>

namespace server_test {
namespace {

using List = std::map<std::string, std::string>; // "wave1" -> "wdmaud.drv"

// The tests set up a driver list, register or unregister the server, and compare the list read
// back with the expected one. Writing first deletes wave1 to wave6, so no value from an earlier
// row survives, and then stores just the entries given. Reading covers the same six names, so a
// listing above wave6 would go unseen. The driver's description under drivers.desc is followed
// alongside, and refused registrations are also checked for the message box shown and for classes
// left behind.
void WriteList(const List& list) {
    for (int n = 1; n <= 6; ++n)
        DeleteDriverValue("Drivers32", "wave" + std::to_string(n));
    for (const auto& [name, value] : list)
        SetDriverValue("Drivers32", name, value);
}

List ReadList() {
    List list;
    for (int n = 1; n <= 6; ++n) {
        std::string name = "wave" + std::to_string(n);
        std::string value = DriverValue("Drivers32", name);
        // A value that exists but is empty stays in the map; only an absent one is dropped. The
        // tests need the two kept apart, because a row can start with an empty wave3.
        if (value != "<missing>")
            list[name] = value;
    }
    return list;
}

// The list before and after one operation. The twice flag matters only to the registration test;
// the unregistration rows leave it false.
struct ListCase {
    const char* label;
    List before;
    bool twice;
    List after;
};

using DriverList = ServerTest;

TEST_F(DriverList, RegisteringListsTheDriverAtTheFirstGap) {
    const ListCase cases[] = {
        {"wave1 only",
         {{"wave1", "wdmaud.drv"}},
         false,
         {{"wave1", "wdmaud.drv"}, {"wave2", "Morlenk.DLL"}}},
        {"registered twice",
         {{"wave1", "wdmaud.drv"}},
         true,
         {{"wave1", "wdmaud.drv"}, {"wave2", "Morlenk.DLL"}}},
        {"already listed in another case",
         {{"wave1", "wdmaud.drv"}, {"wave2", "morlenk.dll"}, {"wave3", "x.drv"}},
         false,
         {{"wave1", "wdmaud.drv"}, {"wave2", "morlenk.dll"}, {"wave3", "x.drv"}}},
        {"wave1 missing",
         {{"wave2", "a.drv"}, {"wave3", "b.drv"}},
         false,
         {{"wave1", "Morlenk.DLL"}, {"wave2", "a.drv"}, {"wave3", "b.drv"}}},
        {"an empty value in the middle",
         {{"wave1", "wdmaud.drv"}, {"wave2", "a.drv"}, {"wave3", ""}, {"wave4", "b.drv"}},
         false,
         {{"wave1", "wdmaud.drv"},
          {"wave2", "a.drv"},
          {"wave3", "Morlenk.DLL"},
          {"wave4", "b.drv"}}},
        {"listed only beyond the gap",
         {{"wave1", "a.drv"}, {"wave3", "Morlenk.DLL"}},
         false,
         {{"wave1", "a.drv"}, {"wave2", "Morlenk.DLL"}, {"wave3", "Morlenk.DLL"}}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.label);
        WriteList(c.before);
        DeleteDriverValue("drivers.desc", "Morlenk.DLL");
        EXPECT_HR(Register(), S_OK);
        if (c.twice) {
            EXPECT_HR(Register(), S_OK);
        }
        EXPECT_EQ(ReadList(), c.after);
        bool wrote = c.before != c.after;
        EXPECT_EQ(DriverValue("drivers.desc", "Morlenk.DLL"),
                  wrote ? "Morlenk Driver" : "<missing>");
    }
    EXPECT_TRUE(test_support::ui::ReadLog().messageBoxes.empty());
}

TEST_F(DriverList, UnregisteringClosesTheGap) {
    const ListCase cases[] = {
        {"from the middle",
         {{"wave1", "A"}, {"wave2", "Morlenk.DLL"}, {"wave3", "B"}},
         false,
         {{"wave1", "A"}, {"wave2", "B"}}},
        {"every listing, any case",
         {{"wave1", "MORLENK.DLL"}, {"wave2", "A"}, {"wave3", "morlenk.dll"}},
         false,
         {{"wave1", "A"}}},
        {"values beyond a gap untouched",
         {{"wave1", "Morlenk.DLL"}, {"wave2", "A"}, {"wave4", "Morlenk.DLL"}},
         false,
         {{"wave1", "A"}, {"wave4", "Morlenk.DLL"}}},
    };
    auto unregisterServer = Export<LPFNREGISTERSERVER>("DllUnregisterServer");
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_HR(Register(), S_OK);
        WriteList(c.before);
        SetDriverValue("drivers.desc", "Morlenk.DLL", "Morlenk Driver");
        EXPECT_HR(unregisterServer(), S_OK);
        EXPECT_EQ(ReadList(), c.after);
        EXPECT_EQ(DriverValue("drivers.desc", "Morlenk.DLL"), "<missing>");
        EXPECT_NE(DriverValue("drivers.desc", "wdmaud.drv"), "<missing>") << "others' stay";
    }
}

// The classes live under the machine's keys too, so their registration is
// attempted and fails as a whole, leaving nothing behind.
TEST_F(DriverList, ReadOnlyMachineKeyStillAttemptsTheClasses) {
    ASSERT_TRUE(platform::config::Set("registry.hklm_readonly", "1"));
    EXPECT_HR(Register(), E_ACCESSDENIED);
    auto log = test_support::ui::ReadLog();
    ASSERT_EQ(log.messageBoxes.size(), 1u);
    EXPECT_EQ(log.messageBoxes[0].caption, "Tolvane Control");
    EXPECT_EQ(log.messageBoxes[0].text, "Unable to open the registry for writing!");
    EXPECT_EQ(log.messageBoxes[0].icon, "error");
    EXPECT_EQ(ReadList(), (List{{"wave1", "wdmaud.drv"}}));
    CLSID clsid{};
    EXPECT_HR(CLSIDFromProgID(u"Tolvane.MemoryFile", &clsid), CO_E_CLASSSTRING);
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{F49C2D07-3E6A-4B81-A7D4-09C5B3E2F617}", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
}

TEST_F(DriverList, TheWindows9xFamilyIsRefused) {
    ASSERT_TRUE(platform::config::Set("version.platform", "windows"));
    EXPECT_HR(Register(), E_FAIL);
    auto log = test_support::ui::ReadLog();
    ASSERT_EQ(log.messageBoxes.size(), 1u);
    EXPECT_EQ(log.messageBoxes[0].caption, "Morlenk Driver");
    EXPECT_EQ(log.messageBoxes[0].text,
              "Sorry, current version does not support windows 95/98/Me.");
    EXPECT_EQ(ReadList(), (List{{"wave1", "wdmaud.drv"}}));
    CLSID clsid{};
    EXPECT_HR(CLSIDFromProgID(u"Tolvane.MemoryFile", &clsid), CO_E_CLASSSTRING);
}

} // namespace
} // namespace server_test
