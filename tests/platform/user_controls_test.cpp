// The built-in controls: combo box messages, button clicks, static texts.
#include "user_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using testing::ElementsAre;
using user_test::Recorder;

namespace {

// Sends messages to the built-in COMBOBOX, BUTTON and STATIC window classes and compares their
// replies with the expected ones. Each test gets a fresh parent window from a recorder and creates
// its controls as children of it. It then checks what the control answers or which WM_COMMAND
// messages the parent recorded. SetUp has to run before a control is made, because the parent's
// handle goes into CreateWindowExA. The controls are destroyed along with the parent in TearDown.
class Controls : public testing::Test {
protected:
    void SetUp() override { parent_ = recorder_.Create(); }
    void TearDown() override { DestroyWindow(parent_); }

    // For a child window the menu parameter carries the control id. Going through INT_PTR keeps
    // the sign when the int is widened, so an id of -1 can be read back as -1 through GWLP_ID.
    HWND Make(const char* className, const char* text, DWORD style, int id) {
        return CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10,
                               parent_, HMENU(INT_PTR(id)), nullptr, nullptr);
    }

    static std::vector<std::string> Items(HWND combo) {
        std::vector<std::string> items;
        LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
        for (LRESULT at = 0; at < count; ++at) {
            // CB_GETLBTEXT takes no buffer size, so a test's items must stay below 64 characters
            // including the terminator.
            char text[64] = {};
            EXPECT_EQ(SendMessageA(combo, CB_GETLBTEXT, WPARAM(at), LPARAM(text)),
                      SendMessageA(combo, CB_GETLBTEXTLEN, WPARAM(at), 0));
            items.emplace_back(text);
        }
        return items;
    }

    // The WM_COMMAND word parameters the parent got.
    std::vector<WPARAM> Commands() const {
        std::vector<WPARAM> commands;
        // The order of arrival is kept. The low word of each value is the control's id and the
        // high word the notification code, so callers compare with MAKEWPARAM.
        for (const user_test::Seen& seen : recorder_.seen())
            if (seen.hwnd == parent_ && seen.message == WM_COMMAND)
                commands.push_back(seen.wparam);
        return commands;
    }

    Recorder recorder_;
    HWND parent_ = nullptr;
};

LPARAM Text(const char* text) {
    return reinterpret_cast<LPARAM>(text);
}

TEST_F(Controls, AComboBoxKeepsItemsDataAndSelection) {
    HWND combo = Make("COMBOBOX", "", CBS_DROPDOWNLIST, 1000);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR) << "nothing chosen at first";
    EXPECT_EQ(SendMessageA(combo, CB_ADDSTRING, 0, Text("Card B")), 0);
    EXPECT_EQ(SendMessageA(combo, CB_ADDSTRING, 0, Text("Card A")), 1) << "unsorted: at the end";
    // Only item 1 gets data, so the read of item 0 below shows that an item starts with 0.
    EXPECT_EQ(SendMessageA(combo, CB_SETITEMDATA, 1, LPARAM(0x1234)), TRUE);
    EXPECT_EQ(SendMessageA(combo, CB_GETITEMDATA, 1, 0), 0x1234);
    EXPECT_EQ(SendMessageA(combo, CB_GETITEMDATA, 0, 0), 0);
    EXPECT_EQ(SendMessageA(combo, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 1);
    // Inserting at 0 pushes "Card B" to 1 and "Card A" to 2, so the selection index goes from 1 to
    // 2.
    EXPECT_EQ(SendMessageA(combo, CB_INSERTSTRING, 0, Text("First")), 0);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 2) << "the selection moves with its item";
    EXPECT_THAT(Items(combo), ElementsAre("First", "Card B", "Card A"));
    // The reply is the number of items left: three less one is 2.
    EXPECT_EQ(SendMessageA(combo, CB_DELETESTRING, 2, 0), 2);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR) << "its item is gone";

    // Two items remain, so 2 is the first index past the end, and WPARAM(-1) wraps to the largest
    // unsigned value.
    for (WPARAM bad : {WPARAM(2), WPARAM(-1), WPARAM(99)}) {
        SCOPED_TRACE(LONG_PTR(bad));
        char text[8];
        EXPECT_EQ(SendMessageA(combo, CB_GETITEMDATA, bad, 0), CB_ERR);
        EXPECT_EQ(SendMessageA(combo, CB_SETITEMDATA, bad, 1), CB_ERR);
        EXPECT_EQ(SendMessageA(combo, CB_GETLBTEXT, bad, LPARAM(text)), CB_ERR);
        EXPECT_EQ(SendMessageA(combo, CB_DELETESTRING, bad, 0), CB_ERR);
        // A valid choice comes first, so that CB_ERR from the CB_GETCURSEL below proves that the
        // failed call cleared a selection.
        SendMessageA(combo, CB_SETCURSEL, 0, 0);
        EXPECT_EQ(SendMessageA(combo, CB_SETCURSEL, bad, 0), CB_ERR);
        EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR)
            << "and the selection is cleared";
    }
    EXPECT_EQ(SendMessageA(combo, CB_RESETCONTENT, 0, 0), CB_OKAY);
    EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 0);
    EXPECT_TRUE(Commands().empty()) << "a program's changes are not reported to the parent";
}

TEST_F(Controls, ASortedComboBoxPlacesNewItemsInOrder) {
    HWND combo = Make("ComboBox", "", CBS_DROPDOWNLIST | CBS_SORT, 4);
    // The mixed case matters: by byte values "Bravo" would come before "alpha", but the expected
    // order ignores case.
    for (const char* text : {"delta", "Bravo", "alpha", "charlie"})
        SendMessageA(combo, CB_ADDSTRING, 0, Text(text));
    EXPECT_THAT(Items(combo), ElementsAre("alpha", "Bravo", "charlie", "delta"));
    // "b" belongs after "alpha" and before "Bravo", so the reply is the sorted position 1 and not
    // the end of the list.
    EXPECT_EQ(SendMessageA(combo, CB_ADDSTRING, 0, Text("b")), 1);
}

TEST_F(Controls, AClickedButtonTellsItsParentUnlessItCannotBeClicked) {
    HWND ok = Make("BUTTON", "OK", BS_DEFPUSHBUTTON, 1001);
    HWND check = Make("Button", "Loud", BS_AUTOCHECKBOX, 3);
    HWND disabled = Make("BUTTON", "Later", BS_PUSHBUTTON | WS_DISABLED, 1002);
    HWND group = Make("BUTTON", "Group", BS_GROUPBOX, -1);
    for (HWND button : {ok, check, disabled, group})
        SendMessageA(button, BM_CLICK, 0, 0);
    EXPECT_THAT(Commands(), ElementsAre(MAKEWPARAM(1001, BN_CLICKED), MAKEWPARAM(3, BN_CLICKED)));
    // This loop checks nothing if no message matches; the ElementsAre above is what proves that
    // there is one from 1001.
    for (const user_test::Seen& seen : recorder_.seen()) {
        if (seen.message == WM_COMMAND && LOWORD(seen.wparam) == 1001) {
            EXPECT_EQ(HWND(seen.lparam), ok) << "lParam is the button";
        }
    }
    EXPECT_EQ(GetWindowLongPtrA(ok, GWLP_ID), 1001);
    EXPECT_EQ(GetWindowLongPtrA(group, GWLP_ID), -1);
}

TEST_F(Controls, AStaticTextKeepsItsText) {
    HWND label = Make("STATIC", "(Playback)", SS_LEFT, -1);
    char text[32] = {};
    // The size passed in counts the terminator but the reply does not: "(Playback)" is 10
    // characters.
    EXPECT_EQ(SendMessageA(label, WM_GETTEXT, sizeof text, LPARAM(text)), 10);
    EXPECT_STREQ(text, "(Playback)");
    EXPECT_TRUE(SendMessageA(label, WM_SETTEXT, 0, Text("(Recording)")));
    EXPECT_EQ(SendMessageA(label, WM_GETTEXTLENGTH, 0, 0), 11);
}

} // namespace
