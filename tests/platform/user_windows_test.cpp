// Window classes per module, creation and destruction, window data, stale
// handles and windows of other threads.
#include "user_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <thread>

using testing::ElementsAre;
using user_test::Recorder;

namespace {

// Leaves each message to the default handling, so a class registered with it has no behaviour of
// its own. Its address also serves as the replacement procedure that another thread's window must
// refuse.
LRESULT Plain(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

// Returns the class atom, or 0 when the registration is refused. Callers that want the reason read
// GetLastError straight afterwards, so nothing that could overwrite it belongs after
// RegisterClassA here.
ATOM Register(const std::string& name, HINSTANCE module) {
    WNDCLASSA info{};
    info.lpfnWndProc = Plain;
    info.hInstance = module;
    info.lpszClassName = name.c_str();
    return RegisterClassA(&info);
}

// The first free name of "base0" .. "base999", as the automation objects find theirs.
int RegisterFirstFree(const std::string& base, HINSTANCE module) {
    // A zero from Register means the name is refused, so the next number is tried. The search is
    // also the claim: the name that ends it stays registered, and a second call with the same base
    // gives a different index.
    for (int index = 0; index < 1000; ++index)
        if (Register(base + std::to_string(index), module))
            return index;
    // All thousand names were refused. Zero cannot stand for this, since it is a valid index.
    return -1;
}

TEST(WindowClasses, AreRegisteredPerModule) {
    HINSTANCE program = GetModuleHandleA(nullptr);
    HINSTANCE module = user_test::TestModule();
    ASSERT_NE(module, nullptr);

    // The class made here stays registered until the last line of the test, so the module's class
    // of the same name is tested while both exist.
    EXPECT_NE(Register("Sink", program), 0);
    EXPECT_EQ(Register("SINK", program), 0) << "names ignore letter case";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_ALREADY_EXISTS));
    EXPECT_NE(Register("Sink", module), 0) << "another module has a name space of its own";

    // Two classes named "Sink" exist now. The lower-case name together with the module's instance
    // has to pick the module's one, which the refused unregistration below confirms: only the
    // class that owns the window is held by it.
    HWND window =
        CreateWindowExA(0, "sink", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, module, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(HINSTANCE(GetWindowLongPtrA(window, GWLP_HINSTANCE)), module);
    // A class cannot go while a window of it lives. The same call succeeds once the window is
    // destroyed, so the order of these steps is the point of the test.
    EXPECT_FALSE(UnregisterClassA("Sink", module));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_HAS_WINDOWS));
    DestroyWindow(window);
    EXPECT_TRUE(UnregisterClassA("Sink", module));
    // With the class gone the error is a different one: the name is unknown, no longer in use.
    EXPECT_FALSE(UnregisterClassA("Sink", module));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_DOES_NOT_EXIST));
    EXPECT_NE(Register("Sink", module), 0) << "a name can be registered again";
    // This removes the program's "Sink" from the start of the test, not the module's, which was
    // registered again just above.
    EXPECT_TRUE(UnregisterClassA("Sink", nullptr)) << "a null instance is the program";
}

// Indexes 0 and 1 are taken first. Unregistering "SourceWin0" opens a gap, so the next search
// stops at 0 again; the one after it finds 0 and 1 taken and returns 2. The search always starts
// from 0 and keeps no memory of the last index.
TEST(WindowClasses, TheFirstFreeIndexIsFoundAgainAfterAnUnregister) {
    HINSTANCE program = GetModuleHandleA(nullptr);
    EXPECT_EQ(RegisterFirstFree("SourceWin", program), 0);
    EXPECT_EQ(RegisterFirstFree("SourceWin", program), 1);
    EXPECT_TRUE(UnregisterClassA("SourceWin0", program));
    EXPECT_EQ(RegisterFirstFree("SourceWin", program), 0);
    EXPECT_EQ(RegisterFirstFree("SourceWin", program), 2);
}

// Each registration breaks one rule: no window procedure, no structure at all, an empty name, and
// a name of 256 characters. The error code is checked for the first one; for the others only the
// zero result counts.
TEST(WindowClasses, BadRegistrationsAreRefused) {
    WNDCLASSA info{};
    info.lpszClassName = "NoProcedure";
    EXPECT_EQ(RegisterClassA(&info), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(RegisterClassA(nullptr), 0);
    EXPECT_EQ(Register("", nullptr), 0);
    EXPECT_EQ(Register(std::string(256, 'x'), nullptr), 0);
}

TEST(Windows, CreationSendsNcCreateThenCreateWithTheCreationData) {
    Recorder recorder;
    int param = 0;
    const CREATESTRUCTA* seenCreate = nullptr;
    // The handler notes the creation data and still passes each message on. The default answer to
    // WM_NCCREATE lets the creation continue and stores the title, so swallowing the message would
    // break the text checks below.
    recorder.onMessage = [&](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_CREATE)
            seenCreate = reinterpret_cast<CREATESTRUCTA*>(lparam);
        return DefWindowProcA(hwnd, message, wparam, lparam);
    };
    HWND window = CreateWindowExA(0x8, "Recorder", "Title", WS_POPUP | WS_DISABLED, 1, 2, 3, 4,
                                  nullptr, nullptr, nullptr, &param);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    EXPECT_THAT(recorder.MessagesOf(window, true), ElementsAre(WM_NCCREATE, WM_CREATE));
    ASSERT_NE(seenCreate, nullptr);
    // Entries 0 and 1 are WM_NCCREATE and WM_CREATE, as the check of the message order has just
    // shown. Equal lparam values mean that both messages point at one structure.
    EXPECT_EQ(recorder.seen()[0].lparam, recorder.seen()[1].lparam) << "the same CREATESTRUCTA";

    char text[16] = {};
    // The result counts characters without the terminator: 5 for "Title" in 16 bytes. With a size
    // of 3 there is room for two characters and the terminator, hence 2 and "Ti".
    EXPECT_EQ(SendMessageA(window, WM_GETTEXT, sizeof text, LPARAM(text)), 5);
    EXPECT_STREQ(text, "Title") << "WM_NCCREATE's default handling takes the title";
    EXPECT_EQ(SendMessageA(window, WM_GETTEXT, 3, LPARAM(text)), 2) << "cut to the buffer";
    EXPECT_STREQ(text, "Ti");
    // The value comes back as a signed LONG_PTR, and WS_POPUP is the top bit of 32. The cast keeps
    // the comparison to the low 32 bits, whatever the sign extension did above them.
    EXPECT_EQ(DWORD(GetWindowLongPtrA(window, GWL_STYLE)), WS_POPUP | WS_DISABLED);
    EXPECT_EQ(GetWindowLongPtrA(window, GWL_EXSTYLE), 0x8);
    EXPECT_FALSE(IsWindowEnabled(window));
    EXPECT_EQ(GetActiveWindow(), nullptr) << "a hidden window is not activated";

    // The setter returns the value it replaces, so 0 here is the initial user data and 1234 comes
    // back from the next call.
    EXPECT_EQ(SetWindowLongPtrA(window, GWLP_USERDATA, 1234), 0);
    EXPECT_EQ(GetWindowLongPtrA(window, GWL_USERDATA), 1234) << "one index under both names";
    EXPECT_EQ(SetWindowLongPtrA(window, GWL_USERDATA, 5), 1234) << "the previous value";
    // Zero could also be a stored value; only the error code tells that the index was bad.
    EXPECT_EQ(GetWindowLongPtrA(window, 12345), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_INDEX));
    DestroyWindow(window);
}

TEST(Windows, ACreationThatTheProcedureRefusesLeavesNoWindow) {
    // The message at which the procedure says no, the answer that means no for that message, and
    // the messages the window should then have received in total.
    struct Case {
        UINT refused;
        LRESULT answer;
        std::vector<UINT> messages;
    };
    // FALSE refuses WM_NCCREATE and -1 refuses WM_CREATE. A window refused at the first step never
    // got as far as WM_CREATE, so it hears only WM_NCDESTROY; one refused at the second step goes
    // through both destruction messages.
    const Case cases[] = {
        {WM_NCCREATE, FALSE, {WM_NCCREATE, WM_NCDESTROY}},
        {WM_CREATE, -1, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        Recorder recorder;
        HWND seen = nullptr;
        recorder.onMessage = [&](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
            // Create returns null in both cases, so the procedure is the only place where the
            // handle can be learned. It is needed afterwards to look up the messages and to show
            // that the window is gone.
            seen = hwnd;
            if (message == c.refused)
                return c.answer;
            return DefWindowProcA(hwnd, message, wparam, lparam);
        };
        EXPECT_EQ(recorder.Create(), nullptr);
        EXPECT_THAT(recorder.MessagesOf(seen, true), testing::ElementsAreArray(c.messages));
        EXPECT_FALSE(IsWindow(seen));
    }
}

TEST(Windows, CreationErrorsAreReported) {
    // Three refusals with three reasons: an unknown class, a child without a parent, and a child
    // whose parent is not a window. The last two use "STATIC", a class that exists without
    // registration, so that the lookup succeeds and the parent is what fails.
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CANNOT_FIND_WND_CLASS));
    EXPECT_EQ(
        CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_TLW_WITH_WSCHILD));
    EXPECT_EQ(CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 0, 0, HWND(0x123456), nullptr,
                              nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(Windows, DestructionReachesChildrenAndLeavesStaleHandlesThatFailCleanly) {
    Recorder recorder;
    HWND parent = recorder.Create();
    HWND child = recorder.Create(parent, WS_CHILD);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(HWND(GetWindowLongPtrA(child, GWLP_HWNDPARENT)), parent);
    // Left in the queue on purpose: the PeekMessageA after the destruction must not find it.
    PostMessageA(parent, WM_APP, 0, 0);

    EXPECT_TRUE(DestroyWindow(parent));
    // Only the two destruction messages are kept, in order of arrival over both windows. The
    // parent hears WM_DESTROY before its child, but WM_NCDESTROY after it, so the parent outlives
    // the child.
    std::vector<std::pair<HWND, UINT>> ends;
    for (const user_test::Seen& seen : recorder.seen())
        if (seen.message == WM_DESTROY || seen.message == WM_NCDESTROY)
            ends.emplace_back(seen.hwnd, seen.message);
    EXPECT_THAT(ends, ElementsAre(std::pair(parent, WM_DESTROY), std::pair(child, WM_DESTROY),
                                  std::pair(child, WM_NCDESTROY), std::pair(parent, WM_NCDESTROY)));
    MSG message;
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        << "what was posted to a window goes with it";

    // A new window may take the old one's slot, never its handle.
    HWND later = recorder.Create();
    // Two handles that were valid once and two made-up values must fail alike. The new window
    // exists before the loop starts, so a handle that came back into use would show up as a window
    // here.
    for (HWND stale : {parent, child, HWND(0x12345), HWND(LONG_PTR(-1))}) {
        SCOPED_TRACE(stale);
        EXPECT_NE(stale, later);
        EXPECT_FALSE(IsWindow(stale));
        EXPECT_FALSE(DestroyWindow(stale));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
        EXPECT_EQ(GetWindowLongPtrA(stale, GWLP_USERDATA), 0);
        // Zero is also a legitimate previous value, and further down a legitimate message result,
        // so the error code is what shows the failure. It is read directly after each call, before
        // another one can change it.
        EXPECT_EQ(SetWindowLongPtrA(stale, GWLP_USERDATA, 1), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
        EXPECT_EQ(SendMessageA(stale, WM_APP, 0, 0), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
        EXPECT_FALSE(PostMessageA(stale, WM_APP, 0, 0));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
        EXPECT_FALSE(IsWindowEnabled(stale));
        EXPECT_FALSE(EnableWindow(stale, TRUE));
    }
    DestroyWindow(later);
}

TEST(Windows, EnablingReportsThePreviousStateAndTellsTheWindow) {
    Recorder recorder;
    HWND window = recorder.Create(nullptr, WS_POPUP | WS_DISABLED);
    // The result tells whether the window was disabled before the call, not whether the call
    // worked.
    EXPECT_TRUE(EnableWindow(window, TRUE)) << "it was disabled";
    EXPECT_TRUE(IsWindowEnabled(window));
    EXPECT_FALSE(EnableWindow(window, TRUE)) << "it was enabled";
    EXPECT_FALSE(EnableWindow(window, FALSE));
    EXPECT_EQ(DWORD(GetWindowLongPtrA(window, GWL_STYLE)) & WS_DISABLED, WS_DISABLED);
    // Three calls were made, but the second found the window enabled already. WM_ENABLE therefore
    // comes twice, with TRUE for the first call and FALSE for the third.
    std::vector<WPARAM> enables;
    for (const user_test::Seen& seen : recorder.seen())
        if (seen.message == WM_ENABLE)
            enables.push_back(seen.wparam);
    EXPECT_THAT(enables, ElementsAre(TRUE, FALSE)) << "only changes are told";
    DestroyWindow(window);
}

TEST(Windows, BelongToTheThreadThatMadeThemAndEndWithIt) {
    Recorder recorder;
    HWND window = nullptr;
    // "made" tells this thread that the window exists, and "go" keeps the other thread, and with
    // it the window, alive until the checks are done. Both events start unsignalled and reset
    // themselves after one wait.
    HANDLE made = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE go = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // A std::thread: its join waits for the end of the thread's clean-up.
    std::thread other([&] {
        // This thread writes the variable and the test reads it only after waiting for "made", so
        // the event also orders the two accesses.
        window = recorder.Create();
        SetEvent(made);
        WaitForSingleObject(go, INFINITE);
    });
    WaitForSingleObject(made, INFINITE);
    ASSERT_TRUE(IsWindow(window));

    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(IsWindow(window));
    // Here 0 is the previous value and the call succeeds. For the window procedure below, 0 means
    // refusal, as the error code shows.
    EXPECT_EQ(SetWindowLongPtrA(window, GWLP_USERDATA, 7), 0) << "user data is anyone's";
    EXPECT_EQ(SetWindowLongPtrA(window, GWLP_WNDPROC, LONG_PTR(&Plain)), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

    // Nothing may rely on the window from here on. The checks of its end must stay behind the
    // join, since the clean-up runs while the thread ends.
    SetEvent(go);
    other.join();
    CloseHandle(made);
    CloseHandle(go);
    EXPECT_FALSE(IsWindow(window)) << "a thread's windows end with it";
    // Unregistering succeeds only when no window of the class is left, so this also covers windows
    // that IsWindow was not asked about. The name is then registered again.
    EXPECT_TRUE(UnregisterClassA("Recorder", nullptr)) << "and no longer hold their class";
    EXPECT_NE(Register("Recorder", nullptr), 0);
}

// The published field order and widths, for pointers of either size.
TEST(Layouts, FollowThePublishedStructures) {
    // With 8-byte pointers the 4-byte message is padded, so wParam starts at 16, time at 32 and pt
    // at 36; the fields end at 44 and the size rounds up to 48. With 4-byte pointers there is no
    // padding and the size is 28.
    constexpr size_t P = sizeof(void*);
    EXPECT_EQ(offsetof(MSG, message), P);
    EXPECT_EQ(offsetof(MSG, wParam), 2 * P);
    EXPECT_EQ(offsetof(MSG, lParam), 3 * P);
    EXPECT_EQ(offsetof(MSG, time), 4 * P);
    EXPECT_EQ(offsetof(MSG, pt), 4 * P + 4);
    EXPECT_EQ(sizeof(MSG), P == 8 ? 48u : 28u);
    EXPECT_EQ(offsetof(WNDCLASSA, lpfnWndProc), P);
    EXPECT_EQ(offsetof(WNDCLASSA, cbWndExtra), 2 * P + 4);
    EXPECT_EQ(offsetof(WNDCLASSA, hInstance), 3 * P);
    EXPECT_EQ(offsetof(WNDCLASSA, lpszClassName), 8 * P);
    EXPECT_EQ(offsetof(CREATESTRUCTA, hwndParent), 3 * P);
    EXPECT_EQ(offsetof(CREATESTRUCTA, cy), 4 * P);
    EXPECT_EQ(offsetof(CREATESTRUCTA, x), 4 * P + 12);
    EXPECT_EQ(offsetof(CREATESTRUCTA, style), 4 * P + 16);
    // Five 4-byte fields follow the four pointers. With 8-byte pointers they end at 32 + 20 = 52
    // and the name is aligned to 56; with 4-byte pointers they end at 16 + 20 = 36 and need no
    // padding.
    EXPECT_EQ(offsetof(CREATESTRUCTA, lpszName), P == 8 ? 56u : 36u);
    EXPECT_EQ(offsetof(CREATESTRUCTA, dwExStyle), P == 8 ? 72u : 44u);
    EXPECT_EQ(sizeof(POINT), 8u);
}

} // namespace
