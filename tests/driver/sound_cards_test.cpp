#include "machine.h"

#include "support/results.h"
#include "support/test_root.h"
#include "support/ui_log.h"

#include <platform/config.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace driver_test;
using morlenk::SoundCardEntry;
using testing::ElementsAre;
namespace ui = test_support::ui;

namespace {

// A copy of one list entry that outlives the driver's memory. In caps, 1 is recording, 2 is
// playback and 3 is both.
struct Listed {
    std::string name;
    std::string path;
    int32_t caps;
    bool operator==(const Listed&) const = default;
};

// Lets a failed comparison print the entries in readable form.
std::ostream& operator<<(std::ostream& out, const Listed& entry) {
    return out << entry.name << " " << entry.path << " caps " << entry.caps;
}

// The list GetAllDev makes, released again as the automation server does.
std::vector<Listed> ListCards() {
    std::vector<Listed> listed;
    SoundCardEntry* list = Export<GetAllDevProc>("GetAllDev")();
    while (list) {
        listed.push_back({list->friendlyName, list->devicePath, list->caps});
        // The link has to be read before the entry is freed, as it lives inside that entry; each
        // entry is an allocation of its own.
        SoundCardEntry* next = list->next;
        CoTaskMemFree(list);
        list = next;
    }
    return listed;
}

TEST(CardList, FromAudioEndpointsEachEndpointServesOneDirection) {
    PoseAs(6, 1);
    auto speakers = AddCard("Speakers", true, false);
    auto microphone = AddCard("Microphone", false, true);
    auto headset = AddCard("Headset", true, true);
    platform::cards::CardSettings off;
    off.friendlyName = "Switched off";
    off.play = off.record = true;
    // An inactive card must not appear in the list, though it would otherwise serve both
    // directions.
    off.active = false;
    platform::cards::Card ignored;
    platform::cards::AddCard(off, &ignored);
    // The headset has two endpoints and so gives two entries with the same name, playback before
    // recording; only path and caps tell them apart.
    EXPECT_THAT(ListCards(), ElementsAre(Listed{"Speakers", speakers.renderEndpoint, 2},
                                         Listed{"Microphone", microphone.captureEndpoint, 1},
                                         Listed{"Headset", headset.renderEndpoint, 2},
                                         Listed{"Headset", headset.captureEndpoint, 1}));
}

TEST(CardList, FromDeviceInterfacesACardMayServeBoth) {
    PoseAs(5, 1);
    auto speakers = AddCard("Speakers", true, false);
    auto headset = AddCard("Headset", true, true);
    // Here the headset is a single entry whose caps are 2 + 1 = 3, with one path for both
    // directions.
    EXPECT_THAT(ListCards(), ElementsAre(Listed{"Speakers", speakers.interfacePath, 2},
                                         Listed{"Headset", headset.interfacePath, 3}));
    // The leading line break ties the match to the start of a line in the debug log, with name and
    // path parted by a tab.
    EXPECT_NE(test_support::ReadDebugLog().find("\nHeadset\t" + headset.interfacePath),
              std::string::npos);
}

// Unnamed cards get "Audio Device %d": under the device interfaces with the
// position of the interface (inactive ones looked at count too), under the
// endpoints with the number of endpoints.
TEST(CardList, AnUnnamedInterfaceIsNumberedByItsPosition) {
    PoseAs(5, 1);
    AddCard("A", true, false);
    AddCard("B", false, true);
    platform::cards::CardSettings off;
    off.friendlyName = "Off";
    off.play = true;
    off.active = false;
    platform::cards::Card ignored;
    platform::cards::AddCard(off, &ignored);
    AddCard("", true, true);
    std::vector<std::string> names;
    for (const Listed& entry : ListCards())
        names.push_back(entry.name);
    // "A", "B" and the inactive "Off" take positions 1 to 3, so the unnamed card is number 4
    // although it is only the third one listed.
    EXPECT_THAT(names, ElementsAre("A", "B", "Audio Device 4"));
}

TEST(CardList, UnnamedEndpointsAreNumberedByTheCount) {
    PoseAs(6, 1);
    AddCard("A", true, false);
    AddCard("B", false, true);
    AddCard("C", true, false);
    AddCard("", true, true);
    std::vector<std::string> names;
    for (const Listed& entry : ListCards())
        names.push_back(entry.name);
    // Three endpoints for the named cards and two for the unnamed one make 5, and both of its
    // entries carry that same number.
    EXPECT_THAT(names, ElementsAre("A", "B", "C", "Audio Device 5", "Audio Device 5"));
}

// The list leaves the calling thread's COM as it found it: not entered when
// the caller had not entered it, still entered when the caller had.
TEST(CardList, LeavesTheCallersComAsItWas) {
    PoseAs(6, 1);
    AddCard("Speakers", true, false);
    ASSERT_EQ(ListCards().size(), 1u);
    EXPECT_HR(CoInitialize(nullptr), S_OK) << "the list left COM entered";
    ASSERT_EQ(ListCards().size(), 1u);
    EXPECT_HR(CoInitialize(nullptr), S_FALSE) << "the list left the caller's COM";
    CoUninitialize();
    CoUninitialize();
}

TEST(CardList, NoCardNoList) {
    PoseAs(6, 1);
    // The driver answers null for an empty list, or the loop in ListCards would have found an
    // entry.
    EXPECT_THAT(ListCards(), ElementsAre());
}

// Stores the playback and recording choice as GetAllDev lists them.
class Choice : public testing::Test {
protected:
    void SetUp() override {
        PoseAs(5, 1); // before the driver is loaded: it reads the version then
        setRedirDev_ = Export<SetRedirDevProc>("SetRedirDev");
    }

    SoundCardEntry Entry(const std::string& name, const std::string& path) {
        // Starts zeroed, so the link to a next entry is null; text too long for a field is cut and
        // still terminated.
        SoundCardEntry entry{};
        snprintf(entry.friendlyName, sizeof entry.friendlyName, "%s", name.c_str());
        snprintf(entry.devicePath, sizeof entry.devicePath, "%s", path.c_str());
        entry.caps = 3;
        return entry;
    }
    SetRedirDevProc setRedirDev_ = nullptr;
};

TEST_F(Choice, EachGivenDirectionIsStored) {
    // With neither direction given the call succeeds and still creates the key, which the direct
    // open below confirms.
    EXPECT_EQ(setRedirDev_(nullptr, nullptr, 0), 0);
    EXPECT_EQ(StoredValue("DevNode_play"), "<missing>") << "the key is made, nothing written";
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Veldroc\\Morlenk", 0, KEY_READ, &key),
              ERROR_SUCCESS)
        << "below version 6 the choice is the machine's";
    RegCloseKey(key);

    SoundCardEntry play = Entry("Speakers", "\\\\?\\speakers"), rec = Entry("Mic", "\\\\?\\mic");
    EXPECT_EQ(setRedirDev_(&play, nullptr, 0), 0);
    EXPECT_EQ(StoredValue("DevNode_play"), "\\\\?\\speakers");
    EXPECT_EQ(StoredValue("FriendlyName_play"), "Speakers");
    EXPECT_EQ(StoredValue("DevNode_rec"), "<missing>");
    // The second call gives only the recording side, which must not clear the playback values
    // stored by the first.
    EXPECT_EQ(setRedirDev_(nullptr, &rec, 0), 0);
    EXPECT_EQ(StoredValue("FriendlyName_rec"), "Mic");
    EXPECT_EQ(StoredValue("DevNode_play"), "\\\\?\\speakers") << "left as stored";
    EXPECT_TRUE(ui::ReadLog().messageBoxes.empty());
}

TEST_F(Choice, AFieldWithoutTerminatorIsStoredOnlyUpToItsEnd) {
    SoundCardEntry play = Entry("x", "y");
    // Overwrites the whole field, terminator included, so a plain string copy would run on into
    // the next field.
    memset(play.friendlyName, 'N', sizeof play.friendlyName);
    EXPECT_EQ(setRedirDev_(&play, nullptr, 1), 0);
    EXPECT_EQ(StoredValue("FriendlyName_play"), std::string(254, 'N'));
}

TEST_F(Choice, AFailedWriteIsShownUnlessQuiet) {
    platform::config::Set("registry.hklm_readonly", "1");
    SoundCardEntry play = Entry("Speakers", "path");
    // The third argument 1 only silences the message box; the error code is the same with 0.
    EXPECT_EQ(setRedirDev_(&play, nullptr, 1), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(ui::ReadLog().messageBoxes.empty()) << "quiet";
    EXPECT_EQ(setRedirDev_(&play, nullptr, 0), ERROR_ACCESS_DENIED);
    ui::Log log = ui::ReadLog();
    ASSERT_EQ(log.messageBoxes.size(), 1u);
    EXPECT_EQ(log.messageBoxes[0].caption, "Morlenk Driver");
    EXPECT_EQ(log.messageBoxes[0].text, "Unable to save setting to registry.");
    EXPECT_EQ(log.messageBoxes[0].icon, "error");
}

} // namespace
